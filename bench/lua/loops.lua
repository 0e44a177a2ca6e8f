-- loops: nested arithmetic loops, 1000 x 10000 turns of multiply, add and remainder on locals.
local x = 0
for i = 0, 999 do
  for j = 0, 9999 do
    x = (x + i * j + 7) % 1000003
  end
end
print("checksum " .. x)
