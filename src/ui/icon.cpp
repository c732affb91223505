/*
 * Resamples RGBA images and moves pixels between them and Tk photo images, mainly to supply the
 * logo in whatever size a window asks for. A load runs in one line: Tk reads the file into a
 * temporary photo, read_photo copies its pixels out, lanczos_resize scales them, and make_photo
 * puts the result in a new photo whose name is handed back. get_app_icon keeps those names in a
 * map per interpreter and size, so repeated requests share one photo. The low-level steps throw,
 * while the loading and icon functions turn failures into an empty result.
 */
#include "ui/icon.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "platform/paths.h"

// Last: tk.h brings in X11 headers and their macros.
#include <tk.h>

namespace ui {
namespace {

constexpr double kLobes = 3.0;

// The windowed sinc: 1 at the centre, 0 from 3 outwards, and negative in places between. For x =
// 0.5 it gives about 0.61. The test near zero is needed because the formula would divide 0 by 0
// there.
double lanczos(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For each destination index, the first source index and the weights from it.
struct Taps {
  int first = 0;
  std::vector<float> w;
};

std::vector<Taps> taps(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  // Shrinking 256 to 64 gives scale 4, so the filter reaches 12 source pixels each way instead of
  // 3 and averages all the detail it drops. Enlarging keeps the stretch at 1.
  const double stretch = std::max(1.0, scale);  // widen the filter when shrinking
  const double support = kLobes * stretch;
  std::vector<Taps> out(static_cast<std::size_t>(dst));
  for (int i = 0; i < dst; ++i) {
    // Pixel centres lie at half positions. In the 256 to 64 case, i = 0 has its centre at 2.0, and
    // the range -10 to 14 is cut to 0 to 14.
    const double centre = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(src - 1, static_cast<int>(std::ceil(centre + support)));
    Taps& t = out[static_cast<std::size_t>(i)];
    t.first = lo;
    double sum = 0;
    std::vector<double> w;
    for (int j = lo; j <= hi; ++j) {
      const double v = lanczos((j + 0.5 - centre) / stretch);
      w.push_back(v);
      sum += v;
    }
    if (sum == 0) {  // cannot happen for support >= 3, but keep the pixel defined
      w.assign(w.size(), 0.0);
      w[std::min<std::size_t>(w.size() - 1, static_cast<std::size_t>(centre) - lo)] = 1.0;
      sum = 1.0;
    }
    // Dividing by the sum makes the weights add up to 1, so a flat colour stays the same, also at
    // the borders where part of the filter was cut off.
    for (double v : w) t.w.push_back(static_cast<float>(v / sum));
  }
  return out;
}

// The negative filter weights can push a sum below 0 or above 255, so the value is limited after
// rounding; a bare cast would wrap or be undefined.
std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Maps (width, height) to the name of the Tk photo of that size.
struct IconCache {
  std::map<std::pair<int, int>, std::string> photos;
};

std::map<const tk::Interp*, IconCache>& caches() {
  static std::map<const tk::Interp*, IconCache> c;
  return c;
}

}  // namespace

Rgba lanczos_resize(const Rgba& src, int width, int height) {
  // The loops below index px without bounds checks, so its length must match the dimensions
  // exactly.
  if (src.width < 1 || src.height < 1 ||
      src.px.size() != static_cast<std::size_t>(src.width) * src.height * 4)
    throw std::invalid_argument("lanczos_resize: empty or malformed source image");
  if (width < 1 || height < 1) throw std::invalid_argument("lanczos_resize: size below 1");

  // Premultiplied floats.
  const int sw = src.width, sh = src.height;
  std::vector<float> pre(static_cast<std::size_t>(sw) * sh * 4);
  for (std::size_t p = 0; p < pre.size(); p += 4) {
    // Colours are scaled by alpha while alpha itself stays in 0 to 255. A red of 200 at alpha 51
    // is stored as 40, and the last step restores it as 40 * 255 / 51 = 200.
    const float a = src.px[p + 3] / 255.0f;
    pre[p] = src.px[p] * a;
    pre[p + 1] = src.px[p + 1] * a;
    pre[p + 2] = src.px[p + 2] * a;
    pre[p + 3] = src.px[p + 3];
  }

  // Horizontal pass: width x sh.
  const auto tx = taps(sw, width);
  // The intermediate image stays in float, neither rounded nor clamped, so the second pass works
  // on the full values, including those outside 0 to 255.
  std::vector<float> mid(static_cast<std::size_t>(width) * sh * 4, 0.0f);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < width; ++x) {
      const Taps& t = tx[static_cast<std::size_t>(x)];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.w.size(); ++k) {
        const float* s = &pre[(static_cast<std::size_t>(y) * sw + t.first + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += s[c] * t.w[k];
      }
      float* d = &mid[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int c = 0; c < 4; ++c) d[c] = acc[c];
    }
  }

  // Vertical pass, then back to straight alpha.
  const auto ty = taps(sh, height);
  Rgba out;
  out.width = width;
  out.height = height;
  out.px.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const Taps& t = ty[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.w.size(); ++k) {
        const float* s = &mid[((t.first + k) * static_cast<std::size_t>(width) + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += s[c] * t.w[k];
      }
      std::uint8_t* d = &out.px[(static_cast<std::size_t>(y) * width + x) * 4];
      // The colour division uses this unrounded alpha, not the byte written to d[3], which would
      // be too coarse for faint pixels. At zero alpha there is no colour to recover, and the
      // branch below avoids dividing by it.
      const float a = std::clamp(acc[3], 0.0f, 255.0f);
      d[3] = to_byte(a);
      if (a <= 0.0f) {
        d[0] = d[1] = d[2] = 0;
      } else {
        for (int c = 0; c < 3; ++c) d[c] = to_byte(acc[c] * 255.0f / a);
      }
    }
  }
  return out;
}

Rgba read_photo(tk::Interp& in, const std::string& photo) {
  Tk_PhotoHandle h = Tk_FindPhoto(in.raw(), photo.c_str());
  if (!h) throw tk::Error("no photo image named " + photo);
  // Tk fills the block with a pointer into the photo's own storage, so the pixels are copied out
  // and the result stays valid after the photo is deleted.
  Tk_PhotoImageBlock b;
  Tk_PhotoGetImage(h, &b);
  Rgba img;
  img.width = b.width;
  img.height = b.height;
  img.px.resize(static_cast<std::size_t>(b.width) * b.height * 4);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      // Row length, pixel size and channel order are taken from the block; only the copy has the
      // fixed RGBA layout.
      const unsigned char* s = b.pixelPtr + y * b.pitch + x * b.pixelSize;
      std::uint8_t* d = &img.px[(static_cast<std::size_t>(y) * b.width + x) * 4];
      for (int c = 0; c < 4; ++c) d[c] = s[b.offset[c]];
    }
  }
  return img;
}

std::string make_photo(tk::Interp& in, const Rgba& img) {
  // No name is passed, so Tk picks an unused one. The caller owns the photo and has to delete it
  // by that name.
  const std::string name =
      in.call({"image", "create", "photo", "-width", img.width, "-height", img.height}).str();
  Tk_PhotoHandle h = Tk_FindPhoto(in.raw(), name.c_str());
  if (!h) throw tk::Error("photo image " + name + " vanished");
  Tk_PhotoImageBlock b;
  // The field is not const, but Tk only reads from it and copies the pixels into the photo.
  b.pixelPtr = const_cast<unsigned char*>(img.px.data());
  b.width = img.width;
  b.height = img.height;
  b.pitch = img.width * 4;
  b.pixelSize = 4;
  b.offset[0] = 0;
  b.offset[1] = 1;
  b.offset[2] = 2;
  b.offset[3] = 3;
  // The SET rule replaces the pixels, alpha included, instead of blending them over what is there.
  // On failure the new photo is deleted first, since the caller never learns its name.
  if (Tk_PhotoPutBlock(in.raw(), h, &b, 0, 0, img.width, img.height, TK_PHOTO_COMPOSITE_SET) !=
      TCL_OK) {
    in.try_call({"image", "delete", name});
    throw tk::Error("cannot fill photo image " + name);
  }
  return name;
}

std::optional<std::string> load_scaled_photo(tk::Interp& in, const std::string& file, int w,
                                             int h) {
  // Declared outside the try block so that the handler can delete the full-size photo when reading
  // or scaling fails. It is still empty if the file itself could not be loaded.
  std::string raw;
  try {
    raw = in.call({"image", "create", "photo", "-file", file}).str();
    const std::string scaled = make_photo(in, lanczos_resize(read_photo(in, raw), w, h));
    in.try_call({"image", "delete", raw});
    return scaled;
  } catch (...) {
    if (!raw.empty()) in.try_call({"image", "delete", raw});
    return std::nullopt;
  }
}

std::optional<std::string> get_app_icon(tk::Interp& in, int w, int h) {
  auto& photos = caches()[&in].photos;
  if (auto it = photos.find({w, h}); it != photos.end()) {
    tk::Obj type;
    // Asking for the image's type fails once the photo has been deleted, which shows that the
    // cached name is stale.
    if (in.try_call({"image", "type", it->second}, &type)) return it->second;
    photos.erase(it);  // deleted behind our back: load again
  }
  std::optional<std::string> photo;
  // load_scaled_photo catches its own errors; this block also covers finding the resource path.
  try {
    photo = load_scaled_photo(in, platform::get_resource_path("logo.png"), w, h);
  } catch (...) {
    return std::nullopt;
  }
  if (photo) photos[{w, h}] = *photo;
  return photo;
}

void set_window_icon(tk::Interp& in, const std::string& win) {
  const auto icon = get_app_icon(in);
  if (!icon) return;
  in.try_call({"wm", "iconphoto", win, "-default", *icon});
}

void forget_app_icons(tk::Interp& in) {
  auto it = caches().find(&in);
  if (it == caches().end()) return;
  // The photos go before the map entry, because the entry holds the only list of their names.
  for (const auto& [size, name] : it->second.photos) in.try_call({"image", "delete", name});
  caches().erase(it);
}

}  // namespace ui
