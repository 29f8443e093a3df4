<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Vellmora 登录</title>
<style>
  body { font-family: sans-serif; margin: 0; background: #1d2433; color: #e8e8e8; }
  form { margin: 60px auto; width: 320px; display: grid; gap: 10px; }
  input, button { font-size: 16px; padding: 6px; }
  button { background: #c8923c; border: 0; color: #111; }
</style>
<script>window.vlmrConfig = {{config}};</script>
<script src="/site.js"></script>
</head>
<body>
<form id="login" method="post" action="/vlmr/client/login.php">
  <h1>Vellmora</h1>
  <input id="user" name="user" value="tester" autofocus>
  <input id="password" name="password" type="password" value="secret">
  <input id="domain" name="domain" placeholder="server">
  <input id="query" name="query" type="hidden">
  <button id="enter" type="submit">登录</button>
</form>
<script>
  // The server designation: ?domain= on this page, else the site's setting.
  const params = new URLSearchParams(location.search);
  document.getElementById("domain").value = params.get("domain") || window.vlmrConfig.domain;
  if (params.has("query")) document.getElementById("query").value = params.get("query");
  if (window.vlmrConfig.autologin) {
    window.addEventListener("load", () => setTimeout(() => document.getElementById("login").requestSubmit(), 0));
  }
</script>
</body>
</html>
