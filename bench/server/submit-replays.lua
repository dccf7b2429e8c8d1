-- wrk: score submissions carrying their replays: one of the nine test plays at random, for a
-- random uid. BODIES names the folder replay-bodies wrote.
math.randomseed(13)
wrk.method = "POST"
wrk.path = "/lab/brackenfold/quillaby/zindleSub.php"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local bodies = {}
local dir = os.getenv("BODIES")
for level = 1, 3 do
  for nut = 1, 3 do
    local file = assert(io.open(dir .. "/level" .. level .. "-nut" .. nut, "r"))
    bodies[#bodies + 1] = file:read("*a")
    file:close()
  end
end
request = function()
  return wrk.format(nil, nil, nil, "uid=" .. math.random(1, 1000000) .. bodies[math.random(1, #bodies)])
end
