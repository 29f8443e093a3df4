<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Vellmora</title>
<style>
  body { font-family: sans-serif; margin: 0; background: #0f3b2e; color: #f0f0f0; }
  #stage { position: absolute; inset: 0; display: flex; flex-direction: column; align-items: center;
            justify-content: center; font-size: 28px; gap: 12px; }
  #server { font-size: 18px; color: #b8d8c8; }
</style>
<script src="/site.js"></script>
</head>
<body>
<div id="stage"><div>Vellmora</div><div id="server"></div></div>
<script>
  const params = new URLSearchParams(location.search);
  document.getElementById("server").textContent = "server " + (params.get("domain") || "-");
  if (params.has("tone")) window.vlmrSite.tone(Number(params.get("tone")) || 440, Number(params.get("gain") || 0.5));
</script>
</body>
</html>
