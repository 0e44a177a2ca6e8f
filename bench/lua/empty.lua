-- empty: does nothing but print the checksum, so that its time is the cost of starting up.
print("checksum 0")
