<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Vellmora</title>
<style>
  body { font-family: sans-serif; margin: 0; background: #0f3b2e; color: #f0f0f0; }
  #stage { position: absolute; inset: 0; display: grid; place-items: center; font-size: 28px; }
</style>
<script src="/site.js"></script>
</head>
<body>
<div id="stage">Vellmora <span id="server"></span></div>
<script>
  const params = new URLSearchParams(location.search);
  document.getElementById("server").textContent = params.get("domain") || "";
  if (params.has("tone")) window.vlmrSite.tone(Number(params.get("tone")) || 440, Number(params.get("gain") || 0.5));
</script>
</body>
</html>
