-- The same call tree as fib.ps: fib is a global, called through its name.
function fib(n)
  if n > 1 then return fib(n - 1) + fib(n - 2) end
  return n
end
for i = 1, tonumber(arg[1]) do fib(15) end
