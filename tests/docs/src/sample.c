/* Flattening of a cubic Bezier curve by recursive subdivision.
 * The curve is split at its middle until the control points lie within
 * a flatness tolerance of the chord; each piece is then drawn as a line. */
#include <math.h>
#include <stdio.h>

typedef struct { double x, y; } point;

static double distance_to_chord(point p, point a, point b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double len = sqrt(dx * dx + dy * dy);
    if (len == 0.0)
        return hypot(p.x - a.x, p.y - a.y);
    return fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
}

/* Emits the end point of every line segment of the flattened curve. */
static void flatten(point p0, point p1, point p2, point p3, double tol, int depth)
{
    if (depth > 16 || (distance_to_chord(p1, p0, p3) <= tol &&
                       distance_to_chord(p2, p0, p3) <= tol)) {
        printf("%g %g lineto\n", p3.x, p3.y);
        return;
    }
    point a = {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    point b = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    point c = {(p2.x + p3.x) / 2, (p2.y + p3.y) / 2};
    point d = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    point e = {(b.x + c.x) / 2, (b.y + c.y) / 2};
    point m = {(d.x + e.x) / 2, (d.y + e.y) / 2};
    flatten(p0, a, d, m, tol, depth + 1);
    flatten(m, e, c, p3, tol, depth + 1);
}

int main(void)
{
    point p0 = {72, 72}, p1 = {144, 288}, p2 = {360, 288}, p3 = {432, 72};
    printf("%g %g moveto\n", p0.x, p0.y);
    flatten(p0, p1, p2, p3, 0.25, 0);
    printf("stroke showpage\n");
    return 0;
}
