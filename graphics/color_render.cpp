// Rendering a colour for the device: transfer, then the choice of device
// colours and halftone level.
//
// Method.  Devices with 256 or more levels per component get the exact
// colour.  On others a grey of luminance L lies between device greys k and
// k + 1 (k = t / n with t = ((m n + 1) L) >> 16, n cells per halftone
// cell), and t mod n of the n cells take the lighter one.  A non-grey
// colour on a colour device lies in one cube of the device's RGB lattice:
// color0 is the corner nearest to it, and the second colour is the corner
// reached by stepping one, two or all three components toward the colour,
// whichever of the three mixes approximates the colour's fractional
// position best (compared with the fixed weights 100 : 71 : 62 for one,
// two and three steps).  When the chosen corner is lighter than the
// nearest one (by the luminance weights 30, 59, 11) the two colours are
// exchanged and the level complemented, so that the halftone always adds
// the lighter colour to the darker one.
#include <cstdint>

#include "devices/device_defaults.h"
#include "graphics/color.h"
#include "graphics/halftone.h"
#include "interp/errors.h"

namespace {

double apply(kr_transfer_proc t, uint16_t v) { return t ? t(v / 65535.0) : v / 65535.0; }

constexpr uint32_t weights[3] = {30, 59, 11};  // red, green, blue

}  // namespace

int kx_remap_color(kr_state* st) {
  const color* c = st->color;
  color t{};
  switch (c->space) {
    case color_space_gray: kx_color_set_gray(&t, apply(st->transfer[3], c->red)); break;
    case color_space_rgb:
    case color_space_pattern:  // painted in its colour until painting knows patterns
      kx_color_set_rgb(&t, apply(st->transfer[0], c->red), apply(st->transfer[1], c->green),
                       apply(st->transfer[2], c->blue));
      break;
    default: return e_undefined;
  }
  kx_render_color(&t, st->dev_color, st);
  return 0;
}

void kx_render_color(color* c, device_color* d, const kr_state* st) {
  device* dev = st->device ? st->device->dev : nullptr;
  d->ht_level = 0;
  d->tile = nullptr;
  if (!dev) {
    d->color0 = d->color1 = 0;
    return;
  }
  const bool gray = (c->flags & color_is_gray) != 0;
  if (gray && kx_color_luminance(c) == 0) {
    d->color0 = d->color1 = st->device->black;
    return;
  }
  if (gray && kx_color_luminance(c) == kx_color_max) {
    d->color0 = d->color1 = st->device->white;
    return;
  }
  auto rgb_to_color = dev_proc_rgb_to_color(dev);
  const uint32_t m = dev->max_rgb_value;
  if (m >= 255) {
    auto scale = [&](uint16_t v) { return static_cast<uint16_t>(((m + 1) * v) >> 16); };
    d->color0 = d->color1 = rgb_to_color(dev, scale(c->red), scale(c->green), scale(c->blue));
    return;
  }
  // Without a screen every colour is the pure colour below it.
  const uint64_t n = st->halftone && st->halftone->order_size ? st->halftone->order_size : 1;
  if (!dev->is_color || gray) {
    const uint64_t t = ((m * n + 1) * kx_color_luminance(c)) >> 16;
    const auto k = static_cast<uint16_t>(t / n);
    d->color0 = rgb_to_color(dev, k, k, k);
    d->ht_level = static_cast<int16_t>(t % n);
    d->color1 = d->ht_level ? rgb_to_color(dev, uint16_t(k + 1), uint16_t(k + 1), uint16_t(k + 1)) : d->color0;
  } else {
    const uint16_t comp[3] = {c->red, c->green, c->blue};
    uint32_t k[3], f[3], w = 0;
    int s[3];
    for (int i = 0; i < 3; i++) {
      const uint32_t p = m * comp[i];
      k[i] = p / 65535, f[i] = p % 65535;
    }
    if ((f[0] | f[1] | f[2]) == 0) {
      d->color0 = d->color1 = rgb_to_color(dev, uint16_t(k[0]), uint16_t(k[1]), uint16_t(k[2]));
      return;
    }
    for (int i = 0; i < 3; i++) {
      if (f[i] >= 32768) {
        f[i] = 65535 - f[i], k[i]++, s[i] = -1;
        w += weights[i];
      } else {
        s[i] = 1;
      }
    }
    d->color0 = rgb_to_color(dev, uint16_t(k[0]), uint16_t(k[1]), uint16_t(k[2]));
    const int single = f[1] > f[0] ? (f[2] > f[1] ? 2 : 1) : (f[2] > f[0] ? 2 : 0);
    const uint64_t big = f[single];
    // The pair of the two largest fractions, as a set of components.
    const unsigned pair = f[1] > f[0] ? (f[2] > f[0] ? 6u : 3u) : (f[2] > f[1] ? 5u : 3u);
    const uint64_t pair_sum = (pair & 1 ? f[0] : 0) + (pair & 2 ? f[1] : 0) + (pair & 4 ? f[2] : 0);
    const uint64_t sum = uint64_t(f[0]) + f[1] + f[2];
    unsigned chosen;
    uint64_t level;
    if (100 * big > 71 * pair_sum) {
      if (62 * sum > 100 * big)
        chosen = 7, level = n * sum / 196605;
      else
        chosen = 1u << single, level = n * big / 65535;
    } else if (62 * sum > 71 * pair_sum) {
      chosen = 7, level = n * sum / 196605;
    } else {
      chosen = pair, level = n * pair_sum / 131070;
    }
    if (level == 0) {
      d->color1 = d->color0;
      return;
    }
    uint32_t other[3], set_weight = 0;
    for (int i = 0; i < 3; i++) {
      const bool step = chosen & (1u << i);
      other[i] = step ? uint32_t(int32_t(k[i]) + s[i]) : k[i];
      if (step) set_weight += weights[i];
    }
    const color_index corner = rgb_to_color(dev, uint16_t(other[0]), uint16_t(other[1]), uint16_t(other[2]));
    if (set_weight < w) {
      d->color1 = d->color0;
      d->color0 = corner;
      level = n - level;
    } else {
      d->color1 = corner;
    }
    d->ht_level = static_cast<int16_t>(level);
  }
  if (d->ht_level) kx_color_load(d, st);
}
