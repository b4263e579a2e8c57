// Models of what stands outside the chips.
