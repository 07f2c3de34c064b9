// Draws the splash picture (the product's name beside a cartridge mark) and
// writes it as splash.png. Run once by hand; the PNG is what the build uses.
//
//   splash_generator OUT.png
//
// Shapes are stroked centre lines rendered with 4x4 supersampling, then the
// colours are reduced to what the target can show (5 bits a channel) and
// merged until they fit the 254 palette slots the converter has for them.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int WIDTH = 232;
constexpr int HEIGHT = 72;
constexpr int SUPERSAMPLE = 4;
constexpr double PI = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const Colour BACKGROUND{13, 19, 38};

struct Point {
  double x, y;
};

using Path = std::vector<Point>;

double distance_to_segment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

double distance_to_path(Point p, const Path& path) {
  double best = 1e9;
  if (path.size() == 1) return std::hypot(p.x - path[0].x, p.y - path[0].y);
  for (size_t i = 1; i < path.size(); ++i) best = std::min(best, distance_to_segment(p, path[i - 1], path[i]));
  return best;
}

// Elliptic arc, angles in degrees with y pointing up (mathematical sense).
Path arc(double cx, double cy, double rx, double ry, double from, double to) {
  Path p;
  int steps = 48;
  for (int i = 0; i <= steps; ++i) {
    double a = (from + (to - from) * i / steps) * PI / 180.0;
    p.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
  }
  return p;
}

Path line(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}}; }

Path join(Path a, const Path& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Stroke {
  Path path;
  double half_width;
};

// The word, lower case, on baseline 50 with an x-height of 30 and 8-pixel strokes.
std::vector<Stroke> word_strokes() {
  const double w = 4.0;  // half the stroke width
  std::vector<Stroke> s;
  double x = 72;
  // s
  s.push_back({join(arc(x + 9, 29.5, 8.5, 5.5, 25, 270), arc(x + 9, 40.5, 8.5, 5.5, 90, -155)), w});
  x += 18 + 2 * w + 6;
  // l
  s.push_back({line(x + w, 12, x + w, 46), w});
  x += 2 * w + 6;
  // o
  s.push_back({arc(x + 15, 35, 11, 11, 0, 360), w});
  x += 30 + 5;
  // t
  s.push_back({join(line(x + 8, 15, x + 8, 40), arc(x + 14, 40, 6, 6, 180, 270)), w});
  s.push_back({line(x + 14, 46, x + 19, 46), w});
  s.push_back({line(x + 1, 24, x + 18, 24), w * 0.9});
  x += 22 + 3;
  // i
  s.push_back({line(x + w, 25, x + w, 46), w});
  s.push_back({{{x + w, 13.5}}, 4.6});
  x += 2 * w + 6;
  // o
  s.push_back({arc(x + 15, 35, 11, 11, 0, 360), w});
  return s;
}

// Signed distance to a rounded rectangle (negative inside).
double rounded_rect(Point p, double x0, double y0, double x1, double y1, double r) {
  double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  double hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  double qx = std::fabs(p.x - cx) - hx, qy = std::fabs(p.y - cy) - hy;
  double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

const Colour TEXT_LEFT{77, 224, 255};
const Colour TEXT_RIGHT{176, 132, 255};

Colour text_colour(Point p) {
  double t = std::clamp((p.x - 72) / 150.0, 0.0, 1.0);
  Colour c = mix(TEXT_LEFT, TEXT_RIGHT, t);
  double lift = std::clamp((36 - p.y) / 40.0, -0.15, 0.3);  // a little light from above
  return mix(c, {255, 255, 255}, std::max(lift, 0.0) * 0.5);
}

// The mark: a cartridge seen from the front, its label carrying the word's gradient.
Colour mark_colour(Point p, Colour under) {
  Colour c = under;
  // Body with the cut corner at the top right.
  double body = rounded_rect(p, 12, 8, 54, 64, 5);
  double cut = (p.x - 54) + (8 - p.y) + 9;  // > 0 beyond the diagonal
  body = std::max(body, cut / std::sqrt(2.0));
  if (body < 0) {
    double shade = std::clamp((p.y - 8) / 56.0, 0.0, 1.0);
    c = mix(Colour{206, 212, 228}, Colour{140, 150, 176}, shade);
    // Grip ridges at the top.
    if (p.y > 12 && p.y < 15 && p.x > 18 && p.x < 40) c = mix(c, Colour{110, 118, 142}, 0.7);
    // Label.
    if (rounded_rect(p, 18, 19, 48, 45, 3) < 0) {
      c = mix(TEXT_LEFT, TEXT_RIGHT, std::clamp((p.x - 18) / 30.0 * 0.6 + (p.y - 19) / 26.0 * 0.4, 0.0, 1.0));
      // A small slot glyph on the label: the mark's own picture of a cartridge in its slot.
      if (rounded_rect(p, 25, 27, 41, 31, 1.5) < 0) c = mix(c, BACKGROUND, 0.75);
      if (rounded_rect(p, 29, 31, 37, 38, 1) < 0) c = mix(c, Colour{255, 255, 255}, 0.8);
    }
    // Contacts along the bottom edge.
    if (p.y > 55 && p.y < 62) {
      for (int k = 0; k < 7; ++k) {
        double cx = 19.5 + k * 4.5;
        if (std::fabs(p.x - cx) < 1.3) c = Colour{86, 92, 112};
      }
    }
  }
  return c;
}

// A 5x7 face for the tag line; only the letters it needs.
const std::map<char, std::array<const char*, 7>> FONT = {
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

void draw_tag_line(std::vector<Colour>& picture, const char* text, int x, int y, Colour ink) {
  for (const char* t = text; *t; ++t) {
    const auto& glyph = FONT.at(*t);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (glyph[r][c] == '#') picture[(y + r) * WIDTH + x + c] = ink;
    x += 7;
  }
}

int to5(double v) { return std::clamp(static_cast<int>(std::lround(v * 31.0 / 255.0)), 0, 31); }

uint16_t pack(Colour c) { return static_cast<uint16_t>(to5(c.r) | to5(c.g) << 5 | to5(c.b) << 10); }

double colour_distance(uint16_t a, uint16_t b) {
  double d = 0;
  for (int shift = 0; shift < 15; shift += 5) {
    double x = ((a >> shift) & 31) - ((b >> shift) & 31);
    d += x * x;
  }
  return d;
}

// Merges the rarest colour into its nearest neighbour until at most `limit` remain.
// The background colour is never merged away: it must stay exact at the edges.
void reduce_colours(std::vector<uint16_t>& pixels, size_t limit, uint16_t keep) {
  for (;;) {
    std::map<uint16_t, int> count;
    for (uint16_t p : pixels) ++count[p];
    if (count.size() <= limit) return;
    uint16_t rarest = 0;
    int fewest = 1 << 30;
    for (auto [c, n] : count)
      if (c != keep && n < fewest) rarest = c, fewest = n;
    uint16_t nearest = keep;
    double best = 1e9;
    for (auto [c, n] : count) {
      (void)n;
      if (c == rarest) continue;
      double d = colour_distance(c, rarest);
      if (d < best) best = d, nearest = c;
    }
    std::replace(pixels.begin(), pixels.end(), rarest, nearest);
  }
}

bool write_png(const char* path, const std::vector<uint16_t>& pixels) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(WIDTH * 3);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      uint16_t c = pixels[y * WIDTH + x];
      for (int k = 0; k < 3; ++k) {
        int v = (c >> (5 * k)) & 31;
        row[x * 3 + k] = static_cast<png_byte>(v << 3 | v >> 2);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: splash_generator OUT.png\n");
    return 1;
  }
  const std::vector<Stroke> strokes = word_strokes();
  std::vector<Colour> picture(WIDTH * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      Colour sum{0, 0, 0};
      for (int sy = 0; sy < SUPERSAMPLE; ++sy) {
        for (int sx = 0; sx < SUPERSAMPLE; ++sx) {
          Point p{x + (sx + 0.5) / SUPERSAMPLE, y + (sy + 0.5) / SUPERSAMPLE};
          Colour c = mark_colour(p, BACKGROUND);
          for (const Stroke& s : strokes)
            if (distance_to_path(p, s.path) <= s.half_width) {
              c = text_colour(p);
              break;
            }
          sum.r += c.r, sum.g += c.g, sum.b += c.b;
        }
      }
      double n = SUPERSAMPLE * SUPERSAMPLE;
      picture[y * WIDTH + x] = {sum.r / n, sum.g / n, sum.b / n};
    }
  }
  draw_tag_line(picture, "CARTRIDGE LINK", 74, 58, Colour{104, 120, 160});

  std::vector<uint16_t> pixels(picture.size());
  std::transform(picture.begin(), picture.end(), pixels.begin(), pack);
  reduce_colours(pixels, 255, pack(BACKGROUND));
  if (!write_png(argv[1], pixels)) {
    std::fprintf(stderr, "splash_generator: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
