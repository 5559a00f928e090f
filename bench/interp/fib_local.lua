-- fib.lua with fib a local function (recursion through an upvalue).
local function fib(n)
  if n > 1 then return fib(n - 1) + fib(n - 2) end
  return n
end
for i = 1, tonumber(arg[1]) do fib(15) end
