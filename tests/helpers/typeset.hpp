#pragma once
// Helpers of the typesetting tests: private folders, poppler's tools, small PNG files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/process.hpp"

namespace velmoran::typeset::test {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const char* stem) {
  std::string name = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return name;
}

inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs one of the installed tools and returns its standard output.
inline std::string run_tool(const std::string& program, std::vector<std::string> args) {
  host::ProcessRequest request;
  request.program = program;
  request.args = std::move(args);
  request.env = {"LANG=C.UTF-8"};
  request.timeout = std::chrono::seconds(60);
  auto r = host::run_process(request);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  if (!r) return {};
  EXPECT_TRUE(r->succeeded()) << program << ": " << r->err;
  return r->out;
}

// The text of a PDF as pdftotext lays it out, line by line.
inline std::string pdf_layout_text(const fs::path& pdf) {
  return run_tool("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
}

// A PNG of w×h pixels of one colour.
inline std::vector<std::uint8_t> make_png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  chunk("IHDR", ihdr);
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < w; ++x) raw.insert(raw.end(), {0x20, 0x60, 0xa0});
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> idat(size);
  compress(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  idat.resize(size);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return png;
}

// A filled text with the definition of the running-table function left out, so a
// test compares only the table's columns and rows.
inline std::string without_table_definition(std::string text) {
  constexpr std::string_view kStart = "#let velmoran-tabelle(", kEnd = "}))\n";
  for (auto at = text.find(kStart); at != std::string::npos; at = text.find(kStart, at)) {
    const auto end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    text.erase(at, end + kEnd.size() - at);
  }
  return text;
}

}  // namespace velmoran::typeset::test
