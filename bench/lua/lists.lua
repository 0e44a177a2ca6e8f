-- lists: build a list of 100 numbers by appending one at a time, then read every element by
-- its index; the whole repeated 20000 times.
local total = 0
for r = 0, 19999 do
  local l = {}
  for i = 1, 100 do
    l[#l + 1] = (i * r) % 97
  end
  local n = #l
  for i = 1, n do
    total = (total + l[i] * i) % 1000003
  end
end
print("checksum " .. total)
