// Drawing a system and the shape images with their textures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/batch.h"
#include "graphics/texture.h"
#include "particle/particle.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The side of each shape image. ShapePixel and Coverage centre on 32, half of this, so changing it
// means changing those offsets too.
constexpr int kSide = 64;

// One texture per shape index, null until Particle_CreateTextures makes it. They are all dropped
// when the texture device changes.
CTexture* g_shapes[kPartShapeCount] = {};
gfx::Device* g_shapesDevice = nullptr;  // the device the textures were made on

// A triangle wave over m in [0, 4): 0 gives -1, 1 gives 0, 2 gives 1 and 3 gives 0. With (age +
// offset) % 16 / 4 as m, the wiggle repeats every 16 steps.
double Tri(double m) { return (m > 2 ? 4 - m : m) - 1; }
double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// ---- The shape images: white (the sphere shaded), the shape in alpha ----

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
  // Mixes the coordinates and the seed by multiplying and xor-shifting. Unsigned wrap-around is
  // well defined, so the images come out the same on every run.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// Scales the low 16 bits of the hash into [0, 1].
double Lattice(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) & 0xFFFF) / 65535.0; }
// Smooth value noise in [0, 1] with a lattice of the given cell size.
double Noise(double x, double y, double cell, uint32_t seed) {
  double fx = x / cell, fy = y / cell;
  auto ix = static_cast<int32_t>(std::floor(fx)), iy = static_cast<int32_t>(std::floor(fy));
  double tx = fx - ix, ty = fy - iy;
  // The smoothstep weight 3t² - 2t³ has zero slope at the cell edges, so the noise has no visible
  // creases along the lattice.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
  double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
  // Bilinear blend of the four corner values: first along x on both rows, then between the rows
  // along y.
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}
double Fbm(double x, double y, double cell, uint32_t seed) {
  // Three octaves, each with half the cell size. The weights 4, 2 and 1 over 7 keep the sum in [0,
  // 1], and the distinct seeds keep the octaves uncorrelated.
  return (Noise(x, y, cell, seed) * 4 + Noise(x, y, cell / 2, seed + 1) * 2 + Noise(x, y, cell / 4, seed + 2)) / 7;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double vx = bx - ax, vy = by - ay;
  // The projection parameter is clamped to [0, 1], so the nearest point stays on the segment
  // rather than on its extended line.
  double t = Clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
  double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

bool InStar(double x, double y) {
  // Five points, the first one up; inner radius 0.4 of the outer.
  double px[10], py[10];
  for (int i = 0; i < 10; ++i) {
    // Ten vertices alternate between radius 30 and 12, starting at 90 degrees. The sine is negated
    // because image y grows downward, which puts the first point at the top.
    double r = i % 2 ? 12.0 : 30.0, a = kPi / 2 + i * kPi / 5;
    px[i] = r * std::cos(a);
    py[i] = -r * std::sin(a);
  }
  bool in = false;
  // Even-odd rule: the point is inside when a ray to its right crosses the outline an odd number
  // of times.
  for (int i = 0, j = 9; i < 10; j = i++)
    if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) in = !in;
  return in;
}

// Six arms 60 degrees apart, each 28 long and hit within 1.6. Each arm has a pair of branches at
// ±45 degrees, 8 long at 12 along the arm and 6 long at 20.
bool InSnowflake(double x, double y) {
  for (int arm = 0; arm < 6; ++arm) {
    double a = arm * kPi / 3, c = std::cos(a), s = std::sin(a);
    if (SegmentDistance(x, y, 0, 0, 28 * c, 28 * s) <= 1.6) return true;
    for (double at : {12.0, 20.0}) {
      double bx = at * c, by = at * s, len = at == 12.0 ? 8.0 : 6.0;
      for (double side : {-1.0, 1.0}) {
        double ba = a + side * kPi / 4;
        if (SegmentDistance(x, y, bx, by, bx + len * std::cos(ba), by + len * std::sin(ba)) <= 1.3) return true;
      }
    }
  }
  return false;
}

// Coverage of hard-edged shapes by 4 x 4 samples per pixel.
template <class Inside>
double Coverage(int px, int py, Inside inside) {
  // Tests 16 sub-pixel centres, shifted by -32 into centred coordinates, so coverage comes in
  // steps of 1/16 and edges are antialiased.
  int n = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside(px + (sx + 0.5) / 4 - 32, py + (sy + 0.5) / 4 - 32)) ++n;
  return n / 16.0;
}

// Alpha (and brightness) of one pixel of a shape.
void ShapePixel(int32_t shape, int px, int py, double& alpha, double& bright) {
  // Pixel centre relative to the image centre; for example, pixel (32, 32) becomes (0.5, 0.5).
  double x = px + 0.5 - 32, y = py + 0.5 - 32, r = std::sqrt(x * x + y * y);
  bright = 1;
  switch (shape) {
    case 0: alpha = Coverage(px, py, [](double u, double v) { return std::fabs(u) <= 1 && std::fabs(v) <= 1; }); break;
    case 1: alpha = Coverage(px, py, [](double u, double v) { return u * u + v * v <= 30 * 30; }); break;
    case 2: alpha = Coverage(px, py, [](double u, double v) { return std::fabs(u) <= 28 && std::fabs(v) <= 28; }); break;
    case 3:
      // The bar fades over its last 8 pixels at each end; at |x| = 27 the factor is (31 - 27) / 8
      // = 0.5.
      alpha = Coverage(px, py, [](double u, double v) { return std::fabs(v) <= 1.5 && std::fabs(u) <= 31; }) *
              Clamp01((31 - std::fabs(x)) / 8);
      break;
    case 4: alpha = Coverage(px, py, InStar); break;
    case 5:
      alpha = Coverage(px, py, [](double u, double v) {
        double d = u * u + v * v;
        return d <= 30 * 30 && d >= 27 * 27;
      });
      break;
    // A soft ring peaking at r = 24; at r = 28 the alpha is e^-1, about 0.37.
    case 6: alpha = r > 31 ? 0 : std::exp(-((r - 24) / 4) * ((r - 24) / 4)); break;
    case 7: {
      alpha = Coverage(px, py, [](double u, double v) { return u * u + v * v <= 30 * 30; });
      // Lit from the top left.
      double z = r < 30 ? std::sqrt(30 * 30 - r * r) / 30 : 0;
      double lx = -0.45, ly = -0.55, lz = 0.7;
      double lambert = std::max(0.0, (x / 30) * lx + (y / 30) * ly + z * lz);
      // At the centre z is 1, so lambert is 0.7 and brightness is 0.25 + 0.595 = 0.845. The part
      // facing away from the light bottoms out at 0.25.
      bright = Clamp01(0.25 + 0.85 * lambert);
      break;
    }
    case 8: {  // flare: a glow with eight rays
      double fall = Clamp01(1 - r / 31);
      double glow = std::exp(-r * r / (2 * 5.0 * 5.0)) + 0.5 * std::exp(-r * r / (2 * 14.0 * 14.0));
      double rays = 0;
      for (int k = 0; k < 4; ++k) {
        double a = k * kPi / 4, perp = std::fabs(-x * std::sin(a) + y * std::cos(a));
        // Four lines through the centre at 45-degree steps. The diagonals (odd k) are thinner and
        // weaker, at 0.6.
        rays = std::max(rays, std::exp(-perp * perp / (k % 2 ? 0.8 : 1.5)) * (k % 2 ? 0.6 : 1.0));
      }
      alpha = Clamp01((glow + rays * fall) * fall * 1.2);
      break;
    }
    case 9: {  // spark: a bright point with four thin rays
      double fall = Clamp01(1 - r / 31);
      double cross = std::max(std::exp(-y * y / 0.8) * std::pow(Clamp01(1 - std::fabs(x) / 31), 2),
                              std::exp(-x * x / 0.8) * std::pow(Clamp01(1 - std::fabs(y) / 31), 2));
      alpha = Clamp01(std::exp(-r * r / (2 * 3.0 * 3.0)) + cross * fall * 1.3);
      break;
    }
    case 10: {  // explosion: a ragged ball
      double n = Fbm(px, py, 16, 10);
      // The edge radius wanders between 19 and 29 with the noise, and alpha ramps up over the 6
      // pixels inside it.
      double edge = 24 + 10 * (n - 0.5);
      alpha = Clamp01((edge - r) / 6) * (0.55 + 0.45 * Fbm(px, py, 8, 11));
      break;
    }
    case 11: {  // cloud: soft and faint
      double fall = Clamp01(1 - r / 31);
      alpha = Clamp01(fall * fall * (0.35 + 0.9 * Fbm(px, py, 24, 20)));
      break;
    }
    case 12: {  // smoke: a puff with finer structure
      double fall = Clamp01(1 - r / 30);
      alpha = Clamp01(std::pow(fall, 1.5) * (0.2 + 1.0 * Fbm(px, py, 12, 30)));
      break;
    }
    case 13: alpha = Coverage(px, py, InSnowflake); break;
    default: alpha = 0; break;
  }
}

// Afterwards every slot is null and no device is recorded, so the next draw rebuilds the textures
// on the current device.
void FreeShapeTextures() {
  for (CTexture*& t : g_shapes) {
    if (g_shapesDevice && Texture_Device() == g_shapesDevice) Texture_Free(t);
    else if (t) {
      // The device went first (its textures with it): only the records remain.
      t->texture = 0;
      Texture_Free(t);
    }
    t = nullptr;
  }
  g_shapesDevice = nullptr;
}

CTexture* ShapeTexture(int32_t shape) {
  // Checking the device first keeps a texture from an earlier device from being returned. The
  // result stays null when there is no device.
  if (Texture_Device() != g_shapesDevice) FreeShapeTextures();
  if (!g_shapes[shape]) Particle_CreateTextures();
  return g_shapes[shape];
}

uint8_t AlphaByte(double alpha) {
  // Truncates alpha times 255, so 0.5 gives 127 and 1 gives 255. NaN and negative values fail a >=
  // 0 and give 0.
  double a = std::trunc(alpha * 255);
  if (!(a >= 0)) return 0;
  return a >= 256 ? 255 : static_cast<uint8_t>(a);
}

void SetBlend(bool additive) {
  Batch_SetRenderState(6, gfx::BLEND_SRCALPHA);
  Batch_SetRenderState(7, additive ? gfx::BLEND_ONE : gfx::BLEND_INVSRCALPHA);
}

void DrawShape(CTexture* tex, double cx, double cy, double hw, double hh, double angle, uint32_t colour) {
  // Six vertices make two triangles that share corners 1 and 3. When the batch cannot supply them,
  // the quad is dropped.
  Vertex24* v = Batch_Alloc24(gfx::PT_TRIANGLELIST, tex, 6);
  if (!v) return;
  double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  // Rotation is skipped below 0.01 degrees. Because screen y points down, a positive angle turns
  // the quad counter-clockwise on screen: at 90 degrees the corner (1, 0) moves to (0, -1), which
  // is up.
  if (std::fabs(angle) >= 0.01) {
    double a = angle * kPi / 180, c = std::cos(a), s = std::sin(a);
    for (auto& k : corners) {
      double dx = k[0], dy = k[1];
      k[0] = dx * c + dy * s;
      k[1] = -dx * s + dy * c;
    }
  }
  static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  static constexpr int kOrder[6] = {0, 1, 3, 1, 2, 3};
  float z = Draw_Depth();
  for (int i = 0; i < 6; ++i) {
    int k = kOrder[i];
    v[i] = {static_cast<float>(cx + corners[k][0]), static_cast<float>(cy + corners[k][1]), z, colour, kU[k], kV[k]};
  }
}

}  // namespace

void Particle_ShapeImage(int32_t shape, uint32_t* pixels) {
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      double a = 0, b = 1;
      ShapePixel(shape, x, y, a, b);
      auto c = static_cast<uint32_t>(std::lround(Clamp01(b) * 255));
      auto ab = static_cast<uint32_t>(std::lround(Clamp01(a) * 255));
      // Brightness goes into all three colour channels, so only the shaded sphere is grey; every
      // other shape is pure white with its shape in alpha.
      pixels[y * kSide + x] = (ab << 24) | (c << 16) | (c << 8) | c;
    }
}

void Particle_CreateTextures() {
  // Keeps textures already made on the same device and builds only the missing slots, so repeated
  // calls cost little.
  if (!Texture_Device()) return;
  if (g_shapesDevice != Texture_Device()) FreeShapeTextures();
  g_shapesDevice = Texture_Device();
  std::vector<uint32_t> px(kSide * kSide);
  for (int32_t i = 0; i < kPartShapeCount; ++i) {
    if (g_shapes[i]) continue;
    Particle_ShapeImage(i, px.data());
    g_shapes[i] = Texture_CreateFromPixels(px.data(), kSide, kSide);
  }
}

void PartSystem_Draw(ParticleSystem& s) {
  // The interpolation of stage 0 is switched on for the shapes and restored at the end.
  bool interpolate = Texture_Switches().interpolate[0] != 0;
  Texture_SetStageInterpolation(0, 1);
  // Tracks the current blend so that it is changed only when a particle's additive flag differs
  // from the previous one; drawing starts from the non-additive state.
  bool additive = false;
  const ParticleHooks& h = Particle_Hooks();
  size_t n = s.particles.size();
  // The k < size test keeps indexing in range if the array shrinks while drawing.
  for (size_t k = 0; k < n && k < s.particles.size(); ++k) {
    // With oldToNew set, particles are drawn in creation order, so the newest end up on top;
    // otherwise the order is reversed.
    const Particle& p = s.particles[s.oldToNew ? k : n - 1 - k];
    const ParticleType* t = PartType_Record(p.type);
    // A particle that cannot be drawn is skipped; the rest of the system still draws.
    if (!t || p.lifetime <= 0) continue;
    // A sprite is used only when it exists. A sprite with no frames skips the particle, and a
    // missing sprite falls back to the shape, whose index must be valid.
    int32_t frames = t->sprite >= 0 && h.spriteFrames ? h.spriteFrames(t->sprite) : -1;
    if (frames == 0) continue;
    if (frames < 0 && (t->shape < 0 || t->shape >= kPartShapeCount)) continue;
    int64_t r = p.wiggle;
    double angle = p.angle + (t->angleRelative ? p.direction : 0.0) +
                   t->angleWiggle * Tri(static_cast<double>((p.age + 2 * r) % 16) / 4);
    double size = p.size + t->sizeWiggle * Tri(static_cast<double>((r + p.age) % 16) / 4);
    if (t->additive != additive) {
      additive = t->additive != 0;
      SetBlend(additive);
    }
    uint32_t colour = static_cast<uint32_t>(p.colour) & 0xFFFFFFu;
    if (frames > 0) {
      int64_t frame = p.startFrame;
      // Stretch spreads the frames over the lifetime: with 8 frames, age 50 and lifetime 100, the
      // frame is startFrame + 4. Otherwise the frame advances one per step. The lifetime is
      // positive here, since non-positive lifetimes were skipped above.
      if (t->animate) frame = t->stretch ? p.startFrame + static_cast<int64_t>(frames) * p.age / p.lifetime
                                         : static_cast<int64_t>(p.startFrame) + p.age;
      if (h.drawSprite)
        h.drawSprite(t->sprite, frame, static_cast<double>(p.x) + s.x, static_cast<double>(p.y) + s.y,
                     t->xscale * size, t->yscale * size, angle, colour, p.alpha);
      continue;
    }
    CTexture* tex = ShapeTexture(t->shape);
    // Shapes are placed at truncated whole-pixel positions, while sprites get the exact position.
    // The half-size of 32 times scale means size 1 draws the 64-pixel image at its native size.
    double cx = std::trunc(static_cast<double>(p.x) + s.x), cy = std::trunc(static_cast<double>(p.y) + s.y);
    DrawShape(tex, cx, cy, 32 * t->xscale * size, 32 * t->yscale * size, angle,
              Draw_VertexColour(colour, AlphaByte(p.alpha)));
  }
  Texture_SetStageInterpolation(0, interpolate ? 1 : 0);
  SetBlend(false);
}

void Particle_Shutdown() {
  // Frees the textures first, then the effect systems, then the system and type tables.
  FreeShapeTextures();
  Effect_Forget();
  Particle_FreeTables();
}
