"""Test certificates for the stand-in site, made with the openssl tool.

A run makes its own CA and a leaf certificate signed by it; nothing here is ever trusted outside the
test's own namespace (or whatever CA bundle the caller builds from ca.pem).
"""

import base64
import ipaddress
import os
import subprocess
import tempfile

DEFAULT_HOSTS = ("www.korvane.com", "localhost", "127.0.0.1")

# EC keys: a fraction of the time of RSA keys, and every TLS stack we test with accepts them.
_KEY_ARGS = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(directory, name="ca", common_name="Vellmora Test CA"):
    """Makes a self-signed CA; returns (cert path, key path)."""
    os.makedirs(directory, exist_ok=True)
    cert = os.path.join(directory, name + ".pem")
    key = os.path.join(directory, name + ".key")
    _openssl("req", "-x509", *_KEY_ARGS, "-keyout", key, "-out", cert, "-days", "30",
             "-subj", "/CN=" + common_name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return cert, key


def _san(hosts):
    entries = []
    for host in hosts:
        try:
            ipaddress.ip_address(host)
            entries.append("IP:" + host)
        except ValueError:
            entries.append("DNS:" + host)
    return "subjectAltName=" + ",".join(entries)


def make_leaf(directory, ca, hosts=DEFAULT_HOSTS, name="site"):
    """Makes a server certificate for the given host names and addresses, signed by ca = (cert, key).

    Returns (cert path, key path)."""
    ca_cert, ca_key = ca
    os.makedirs(directory, exist_ok=True)
    cert = os.path.join(directory, name + ".pem")
    key = os.path.join(directory, name + ".key")
    with tempfile.TemporaryDirectory(dir=directory) as work:
        csr = os.path.join(work, "leaf.csr")
        ext = os.path.join(work, "leaf.ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\n"
                    "authorityKeyIdentifier=keyid\n"
                    "subjectKeyIdentifier=hash\n" + _san(hosts) + "\n")
        _openssl("req", *_KEY_ARGS, "-keyout", key, "-out", csr, "-subj", "/CN=" + hosts[0])
        _openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-set_serial",
                 str(int.from_bytes(os.urandom(8), "big")), "-days", "30", "-extfile", ext, "-out", cert)
    return cert, key


def make_site_certs(directory, extra_hosts=()):
    """CA plus leaf for the maker's host, loopback and the extra names, in one directory.

    Returns a dict with the paths: ca, ca_key, cert, key."""
    hosts = list(DEFAULT_HOSTS) + [h for h in extra_hosts if h not in DEFAULT_HOSTS]
    ca = make_ca(directory)
    cert, key = make_leaf(directory, ca, hosts)
    return {"ca": ca[0], "ca_key": ca[1], "cert": cert, "key": key}


def spki_sha256_base64(cert):
    """The base64 SHA-256 of a certificate's public key, as Chromium's SPKI allow list takes it."""
    pub = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-pubkey"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pub, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode()
