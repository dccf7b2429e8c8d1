-- wrk: score queries of 50 uids drawn from the seeded 1..100000, as the game sends them.
-- PACE_MS (optional) waits that long between two requests of a connection.
math.randomseed(7)
local bodies = {}
for i = 1, 256 do
  local parts = {"data%5B%5D=1", "data%5B%5D=1", "data%5B%5D=1", "data%5B%5D=4"}
  for j = 1, 50 do parts[#parts + 1] = "data%5B%5D=" .. math.random(1, 100000) end
  bodies[i] = table.concat(parts, "&")
end
local n = 0
local pace = tonumber(os.getenv("PACE_MS") or "")
wrk.method = "POST"
wrk.path = "/lab/brackenfold/quillaby/zindleGet.php"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
request = function()
  n = n % #bodies + 1
  return wrk.format(nil, nil, nil, bodies[n])
end
if pace then delay = function() return pace end end
