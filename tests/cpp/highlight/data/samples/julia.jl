# Newton's method
module Roots

export newton

"""
    newton(f, df, x0; tol=1e-10)

Find a root of `f` starting at `x0`.
"""
function newton(f, df, x0::Float64; tol=1e-10, maxiter::Int=100)
    x = x0
    for i in 1:maxiter
        dx = f(x) / df(x)
        x -= dx
        abs(dx) < tol && return x
    end
    error("no convergence after $maxiter steps")
end

end # module

println(Roots.newton(x -> x^2 - 2, x -> 2x, 1.0))
