-- wrk: submissions that each carry a fresh random access token, so that every one needs the
-- Graph's answer (none is in the token cache).
math.randomseed(os.time() + tonumber(tostring({}):match("0x(%x+)") or "0", 16) % 100000)
wrk.method = "POST"
wrk.path = "/lab/brackenfold/quillaby/zindleSub.php"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
request = function()
  local body = string.format("uid=%d&nut=1&lvl=1&val=5&token=flood%08x%08x", math.random(1, 1000000),
                             math.random(0, 0x7fffffff), math.random(0, 0x7fffffff))
  return wrk.format(nil, nil, nil, body)
end
