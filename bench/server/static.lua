-- wrk: plain GETs of nginx's static file; PACE_MS as in the other scripts.
local pace = tonumber(os.getenv("PACE_MS") or "")
if pace then delay = function() return pace end end
