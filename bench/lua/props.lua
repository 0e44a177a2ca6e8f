-- props: read and store a field of a table 10 million times.
local counter = { tally = 0 }
for i = 0, 9999999 do
  counter.tally = (counter.tally + i) % 1000003
end
print("checksum " .. counter.tally)
