-- strings: build a string of 300 pieces by concatenation, each piece a constant and the text
-- so far; the whole repeated 5000 times. The checksum sums the lengths.
local total = 0
for r = 0, 4999 do
  local s = ""
  for i = 0, 299 do
    s = s .. "ab"
  end
  total = total + #s
end
print("checksum " .. total)
