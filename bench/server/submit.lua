-- wrk: score submissions for random uids, nut types, levels and values.
-- PACE_MS (optional) waits that long between two requests of a connection.
math.randomseed(11)
local pace = tonumber(os.getenv("PACE_MS") or "")
wrk.method = "POST"
wrk.path = "/lab/brackenfold/quillaby/zindleSub.php"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
request = function()
  local body = string.format("uid=%d&nut=%d&lvl=%d&val=%d.%02d", math.random(1, 1000000), math.random(1, 3),
                             math.random(1, 3), math.random(0, 9999), math.random(0, 99))
  return wrk.format(nil, nil, nil, body)
end
if pace then delay = function() return pace end end
