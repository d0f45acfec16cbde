// SPDX-License-Identifier: GPL-3.0-or-later
// kavlo-batch end to end: the built program on generated files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/dng_fixture.h"
#include "common/exif_fixture.h"
#include "common/icc_fixture.h"
#include "common/test_support.h"
#include "convert/run_fixture.h"
#include "cli/options.h"
#include "convert/done_journal.h"
#include "convert/extras.h"
#include "picture/jxl_files.h"
#include "picture/picture_files.h"
#include "picture/apng_frames.h"
#include "picture/tiff_files.h"
#include "picture/webp_files.h"
#include "picture/zujpg.h"
#include "picture/zupng.h"
#include "settings/profiles.h"

extern char** environ;

namespace kavlo {
namespace {

using test::MakePattern;
using test::SamePicture;
using test::SaveBmp;
using cli::TBatchOptions;

struct TResult {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

class BatchTest : public ::testing::Test {
 protected:
  // The LANG (and LANGUAGE, when not empty) the program runs under.
  std::string lang = "C";
  std::string language;
  // Starts kavlo-batch with args in the scratch folder; stdout and stderr go to files.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = {std::string(KAVLO_BINARY_DIR) + "/kavlo-batch"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    test::WriteBytes(io.File("in"), std::vector<uint8_t>(input.begin(), input.end()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, io.File("in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, io.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, io.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    // The locale decides the language of the messages: LANG as the test sets it, nothing above it.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LC_ALL=", 0) != 0 && entry.rfind("LC_MESSAGES=", 0) != 0 && entry.rfind("LANG=", 0) != 0 &&
          entry.rfind("LANGUAGE=", 0) != 0)
        environment.push_back(entry);
    }
    environment.push_back("LANG=" + lang);
    if (!language.empty()) environment.push_back("LANGUAGE=" + language);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << argv[0];
    return pid;
  }
  TResult Wait(pid_t pid) {
    TResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = test::ReadText(io.File("out"));
    r.err = test::ReadText(io.File("err"));
    return r;
  }
  TResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return Wait(Spawn(args, input));
  }
  std::string Good(const std::string& name, int w = 6, int h = 4, TPixelFormat f = pf24bit) {
    SaveBmp(dir.File(name), MakePattern(w, h, f));
    return name;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir.File(name)); }
  TBitmap Load(const std::string& name) {
    TBitmap b;
    EXPECT_TRUE(LoadPictureFile(dir.File(name), b)) << name;
    return b;
  }
  int CountLines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
  }

  test::TempDir dir;
  test::TempDir io;
};

TEST_F(BatchTest, CopiesWithThePrefixAndSaysNothing) {
  Good("a.bmp", 5, 3);
  Good("b.bmp", 2, 7, pf8bit);
  const TResult r = Run({"-f", "bmp", "-j", "2", "a.bmp", "b.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // not a terminal: nothing but errors
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(SamePicture(Load("na.bmp"), Load("a.bmp")));
  EXPECT_TRUE(SamePicture(Load("nb.bmp"), Load("b.bmp")));
}

// A phone photo lying on its side in the file (orientation 6) comes out upright unless asked not to.
TEST_F(BatchTest, PhotosComeOutUpright) {
  const TPictureMetadata six{test::OrientationExif(true, 6), "", ""};
  TJPGImage::WriteJPG(MakePattern(40, 20), dir.File("phone.jpg"), 90, &six);
  TResult r = Run({"-f", "png", "phone.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("phone.png").Width(), 20);
  EXPECT_EQ(Load("phone.png").Height(), 40);
  r = Run({"-f", "bmp", "--no-auto-orient", "phone.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("phone.bmp").Width(), 40);
}

// A wide-gamut picture loses its profile in a bitmap, so its colours are converted unless asked not to.
TEST_F(BatchTest, ColoursAreConvertedUnlessAskedNotTo) {
  const TPictureMetadata wide{"", test::WideGamutProfile(), ""};
  TPNGImage::WritePNG(MakePattern(16, 8), dir.File("wide.png"), &wide);
  TResult r = Run({"-f", "bmp", "wide.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(SamePicture(Load("wide.bmp"), MakePattern(16, 8)));
  r = Run({"-f", "bmp", "--no-colour-convert", "wide.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(Load("nwide.bmp"), MakePattern(16, 8)));
  TBatchOptions options;
  std::string error;
  EXPECT_FALSE(cli::ParseOptions({"--no-colour-convert=1", "a.bmp"}, options, error));
}

// The location and JPEG extras as options: what each sets, and the values refused.
TEST_F(BatchTest, LocationAndJpegExtrasOptions) {
  struct Case {
    std::vector<std::string> args;
    bool ok, keep, strip, turn, optimize, progressive;
    int chroma;
  };
  const Case cases[] = {
      {{"--strip-location"}, true, true, true, false, false, false, 0},
      {{"--keep-metadata=no-location"}, true, true, true, false, false, false, 0},
      {{"--keep-metadata"}, true, true, false, false, false, false, 0},
      {{"--jpeg-lossless-turn", "--jpeg-optimize", "--jpeg-progressive"}, true, false, false, true, true, true, 0},
      {{"--jpeg-chroma", "444"}, true, false, false, false, false, false, 444},
      {{"--jpeg-chroma=422"}, true, false, false, false, false, false, 422},
      {{"--jpeg-chroma", "411"}, false, false, false, false, false, false, 0},
      {{"--jpeg-chroma"}, false, false, false, false, false, false, 0},
      {{"--keep-metadata=gps"}, false, false, false, false, false, false, 0},
      {{"--strip-location=1"}, false, false, false, false, false, false, 0},
      {{"--jpeg-optimize=yes"}, false, false, false, false, false, false, 0},
      {{"--file-time=now"}, false, false, false, false, false, false, 0},
      {{"--file-time"}, false, false, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.bmp");
    SCOPED_TRACE(args.front());
    TBatchOptions options;
    std::string error;
    ASSERT_EQ(cli::ParseOptions(args, options, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    const TExtras& e = options.Choices.Extras;
    EXPECT_EQ(e.KeepMetadata, c.keep);
    EXPECT_EQ(e.StripLocation, c.strip);
    EXPECT_EQ(e.JpegLosslessTurn, c.turn);
    EXPECT_EQ(e.JpegOptimize, c.optimize);
    EXPECT_EQ(e.JpegProgressive, c.progressive);
    EXPECT_EQ(e.JpegChroma, c.chroma);
  }
  TBatchOptions options;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--file-time=taken", "a.bmp"}, options, error)) << error;
  EXPECT_TRUE(options.Choices.Extras.FileTimeTaken);
  EXPECT_FALSE(options.Choices.Extras.KeepDates);
  ASSERT_TRUE(cli::ParseOptions({"--file-time", "source", "a.bmp"}, options = {}, error)) << error;
  EXPECT_FALSE(options.Choices.Extras.FileTimeTaken);
  EXPECT_TRUE(options.Choices.Extras.KeepDates);
}

// --max-size reads sizes in thousands; over the size is a line on stderr and exit 0, or 1 with
// --strict-size; --estimate prints what a run would write and writes nothing.
// --png-optimise reaches the PNG writer: a few colours become a palette, the same pixels.
TEST_F(BatchTest, PngOptimiseWritesAPaletteOfTheSamePixels) {
  SaveBmp(dir.File("few.bmp"), test::RandomPicture(40, 30, pf4bit, 3));
  ASSERT_EQ(Run({"-f", "png", "few.bmp"}).status, 0);
  // The prefix keeps the first output from being replaced.
  const TResult r = Run({"-f", "png", "-p", "small-", "--png-optimise", "few.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> plain = test::ReadBytes(dir.File("few.png"));
  const std::vector<uint8_t> small = test::ReadBytes(dir.File("small-few.png"));
  ASSERT_GT(plain.size(), 25u);
  ASSERT_GT(small.size(), 25u);
  EXPECT_EQ(plain[25], 2);  // RGB unless asked
  EXPECT_EQ(small[25], 3);  // a palette
  EXPECT_TRUE(SamePicture(Load("small-few.png"), Load("few.png")));
  TBatchOptions options;
  std::string error;
  EXPECT_FALSE(cli::ParseOptions({"--png-optimise=yes", "a.bmp"}, options, error));
}

TEST_F(BatchTest, TargetSizeStrictSizeAndEstimate) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    int32_t maxSize;
  } cases[] = {{{"--max-size", "500K"}, true, 500000}, {{"--max-size=2M"}, true, 2000000},
               {{"--max-size", "123456"}, true, 123456}, {{"--max-size", "0"}, false, 0},
               {{"--max-size", "1,5M"}, false, 0},      {{"--estimate"}, false, 0},
               {{"--max-size", "1M", "--no-max-size"}, true, 0}};
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("a.bmp");
    SCOPED_TRACE(args.front() + " " + args[1]);
    TBatchOptions options;
    std::string error;
    ASSERT_EQ(cli::ParseOptions(args, options, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(options.Choices.Extras.MaxSize, c.maxSize);
    }
  }

  TBitmap photo;
  photo.SetPixelFormat(pf24bit);
  photo.SetSize(120, 90);
  uint32_t seed = 7;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      seed = seed * 1103515245u + 12345u;
      photo.SetPixelBGRA(x, y, 0xFF000000u | (seed >> 8 & 0xFFFFFF));
    }
  SaveBmp(dir.File("noise.bmp"), photo);
  lang = "en_US.UTF-8";
  TResult r = Run({"--max-size", "400", "noise.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CountLines(r.err, "noise.jpg: Over the size asked: "), 1) << r.err;
  ASSERT_TRUE(Exists("noise.jpg"));
  std::filesystem::remove(dir.File("noise.jpg"));
  r = Run({"--max-size", "400", "--strict-size", "--report", "r.jsonl", "noise.bmp"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Exists("noise.jpg")) << "written all the same";
  EXPECT_NE(test::ReadText(dir.File("r.jsonl")).find("\"code\":\"over-size\""), std::string::npos);
  std::filesystem::remove(dir.File("noise.jpg"));

  r = Run({"--dry-run", "--estimate", "--max-size", "9K", "-o", "half", "noise.bmp", "missing.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Exists("noise.jpg"));
  const std::string prefix = "noise.bmp -> noise.jpg (";
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  const size_t bytes = std::stoul(r.out.substr(prefix.size()));
  EXPECT_LE(bytes, 9000u);
  EXPECT_NE(r.out.find(" bytes, 60×45, quality "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("missing.bmp: failed"), std::string::npos) << r.out;
  // Missing, as the run says, not a format it cannot read.
  EXPECT_NE(r.out.find("missing.bmp: failed (No such file or directory)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not supported"), std::string::npos) << r.out;
  // The run then writes exactly the size the estimate gave.
  r = Run({"--max-size", "9K", "-o", "half", "noise.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(dir.File("noise.jpg")), bytes);
}

TEST_F(BatchTest, OperationsFormatsAndIndices) {
  Good("a.bmp", 8, 6);
  TResult r = Run({"--format", "2", "--operation=half", "-s", "smooth", "--verbose", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.bmp -> a.png\n");
  const TBitmap half = Load("a.png");
  EXPECT_EQ(half.Width(), 4);
  EXPECT_EQ(half.Height(), 3);

  r = Run({"-f", "tga", "-o", "resize", "--width", "", "--height", "3", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("a.tga").Width(), 4);

  r = Run({"-f", "jpg", "-q", "50", "--safe-jpeg", "-o", "rotate", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("a.jpg").Width(), 6);
  EXPECT_EQ(Load("a.jpg").Height(), 8);
}

// Today's output formats by name; the quality reaches WebP and AVIF without --safe-jpeg's cap;
// --webp-lossless writes every pixel exactly.
TEST_F(BatchTest, WebPTiffAndAvifOutputs) {
  Good("a.bmp", 40, 30);
  Good("b.bmp", 40, 30);
  TResult r = Run({"-f", "webp", "-q", "100", "--safe-jpeg", "--verbose", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.bmp -> a.webp\n");
  r = Run({"-f", "webp", "-q", "95", "b.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(std::filesystem::file_size(dir.File("a.webp")), std::filesystem::file_size(dir.File("b.webp")));
  EXPECT_EQ(Load("a.webp").Width(), 40);

  r = Run({"-f", "tiff", "-f", "tiff", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(Load("a.tif"), Load("a.bmp")));

  r = Run({"-f", "avif", "-q", "60", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("a.avif").Height(), 30);

  r = Run({"-f", "4", "--webp-lossless", "-p", "", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(Load("a.webp"), Load("a.bmp")));
  EXPECT_FALSE(Run({"--webp-lossless=1", "a.bmp"}).status == 0);
}

// JPEG XL: a JPEG the run leaves alone goes in as its own coefficients, so djxl gives back the
// JPEG (without its metadata segments unless they are kept); anything that changes the pixels,
// and --no-jpeg-recompress, writes the decoded pixels instead. Other pictures are encoded from
// their pixels at the quality, lossless with --webp-lossless.
TEST_F(BatchTest, JpegXlOutputs) {
  if (std::system("command -v djxl >/dev/null 2>&1") != 0) GTEST_SKIP() << "djxl (libjxl-tools) not installed";
  TPictureMetadata metadata;
  metadata.Exif = test::OrientationExif(false, 1);
  metadata.Xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  TJPGImage::WriteJPG(test::RandomPicture(48, 32, pf24bit, 4), dir.File("photo.jpg"), 90, &metadata);
  const std::vector<uint8_t> original = test::ReadBytes(dir.File("photo.jpg"));
  const std::string stripped = JPEGWithoutMetadata(original.data(), original.size());
  ASSERT_LT(stripped.size(), original.size());
  // What djxl gives back as a JPEG (a new one encoded from the pixels when the file holds no
  // reconstruction data), "" when it gives nothing.
  auto givenBack = [&] {
    const std::string jxl = test::Quote(dir.File("photo.jxl")), back = test::Quote(dir.File("back.jpg"));
    std::filesystem::remove(dir.File("back.jpg"));
    if (std::system(("djxl " + jxl + " " + back + " >/dev/null 2>&1").c_str()) != 0) return std::string();
    const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("back.jpg"));
    return std::string(bytes.begin(), bytes.end());
  };
  struct TCase {
    std::vector<std::string> Args;
    std::string Expected;  // the JPEG djxl gives back, "" when written from the pixels
    int Width;
  } cases[] = {
      {{}, stripped, 48},
      {{"--keep-metadata"}, std::string(original.begin(), original.end()), 48},
      {{"--no-jpeg-recompress"}, "", 48},
      {{"--strip-location"}, "", 48},  // the JPEG's own segments would keep the location
      {{"-o", "half"}, "", 24},
      {{"--fit", "40x40"}, "", 40},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"-f", "jxl", "-p", ""};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("photo.jpg");
    SCOPED_TRACE(args[4]);
    const TResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string back = givenBack();
    if (c.Expected.empty()) {
      EXPECT_NE(back, stripped);
      EXPECT_NE(back, std::string(original.begin(), original.end()));
    } else {
      EXPECT_EQ(back, c.Expected);
    }
    EXPECT_EQ(Load("photo.jxl").Width(), c.Width);
  }

  Good("a.bmp", 40, 30);
  TResult r = Run({"-f", "jxl", "--webp-lossless", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(Load("a.jxl"), Load("a.bmp")));
  ASSERT_EQ(std::system(("djxl " + test::Quote(dir.File("a.jxl")) + " " + test::Quote(dir.File("a.png")) +
                         " >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(SamePicture(Load("a.png"), Load("a.bmp")));
  r = Run({"-f", "jxl", "-q", "50", "-p", "", "a.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(SamePicture(Load("a.jxl"), Load("a.bmp")));  // lossy at that quality
}

TEST_F(BatchTest, UsageErrors) {
  Good("a.bmp");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"--bogus", "a.bmp"},
           {"-f", "heic", "a.bmp"},
           {"-f", "9", "a.bmp"},
           {"-f", "tif", "a.bmp"},
           {"-o", "spin", "a.bmp"},
           {"-q", "high", "a.bmp"},
           {"-j", "0x2", "a.bmp"},
           {"-p", "x/", "a.bmp"},
           {"--null", "a.bmp"},
           {"--profile", "missing.pfl", "a.bmp"},
           {"--files-from", "missing.txt"},
           {"-o", "resize", "a.bmp"},  // no size at all: the run does not start
           {"-f"},
       }) {
    const TResult r = Run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.err.empty());
  }
  // A name pattern's unknown token is named before anything is written.
  const TResult pattern = Run({"--name", "trip-{N}", "a.bmp"});
  EXPECT_EQ(pattern.status, 2);
  EXPECT_NE(pattern.err.find("'{N}'"), std::string::npos) << pattern.err;
  EXPECT_FALSE(Exists("na.jpg"));
  EXPECT_FALSE(Exists("a.jpg"));
  const TResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--files-from"), std::string::npos);
}

TEST_F(BatchTest, FailuresGiveOneLineEachAndExitOne) {
  Good("a.bmp");
  test::WriteBytes(dir.File("bad.png"), {1, 2, 3});
  TResult r = Run({"-f", "bmp", "bad.png", "a.bmp", "missing.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CountLines(r.err, "kavlo-batch: bad.png: Формат данного файла не поддерживается"), 1);
  // A file that is not there is missing, not damaged.
  EXPECT_EQ(CountLines(r.err, "kavlo-batch: missing.bmp: No such file or directory\n"), 1);
  EXPECT_EQ(CountLines(r.err, "\n"), 2);
  EXPECT_TRUE(Exists("na.bmp"));

  // The bitmap reader's own message comes from a worker and names its file.
  test::WriteBytes(dir.File("short.bmp"), {'B', 'M', 1, 2});
  r = Run({"-f", "png", "-j", "2", "a.bmp", "short.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CountLines(r.err, "kavlo-batch: short.bmp: "), 2) << r.err;  // the reader's text and the prompt
  EXPECT_EQ(CountLines(r.err, "\n"), 2) << r.err;

  r = Run({"-f", "bmp", "--ignore-errors", "bad.png", "missing.bmp"});
  EXPECT_EQ(r.status, 1);  // skipped files still count
  EXPECT_EQ(r.err, "");

  std::filesystem::remove(dir.File("na.bmp"));
  r = Run({"-f", "bmp", "--abort-on-error", "bad.png", "a.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CountLines(r.err, "Формат данного файла"), 1);
  EXPECT_FALSE(Exists("na.bmp"));  // no further file started

  r = Run({"-f", "bmp", "-o", "resize", "--width", "a", "--height", "b", "a.bmp", "a.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CountLines(r.err, "новые размеры картинки не указаны"), 2);
}

// A file its reader refuses says why after the fixed text, on the line and in the report, in the
// language of the rest of the output.
TEST_F(BatchTest, RefusedFilesGiveTheReadersReason) {
  std::filesystem::copy_file(std::string(KAVLO_SOURCE_DIR) + "/tests/picture/fixtures/damaged_tiff_grey8_lzw.tif",
                             dir.File("d.tif"));
  const struct {
    const char* lang;
    std::string line, reason;
  } cases[] = {
      {"C",
       "kavlo-batch: d.tif: Формат данного файла не поддерживается, либо файл повреждён и не может быть обработан. "
       "(TIFF: данные повреждены",
       "TIFF: данные повреждены"},
      {"en_US.UTF-8",
       "kavlo-batch: d.tif: The format of this file is not supported, or the file is damaged and cannot be "
       "processed. (TIFF: damaged data",
       "TIFF: damaged data"},
  };
  for (const auto& c : cases) {
    lang = c.lang;
    const TResult r = Run({"-f", "bmp", "--report", "r.txt", "d.tif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    EXPECT_NE(test::ReadText(dir.File("r.txt")).find(c.reason), std::string::npos) << c.lang;
    EXPECT_FALSE(Exists("nd.bmp"));
  }
}

// A quality outside 1-100 is used clamped, with one line that says so; within, nothing is said.
TEST_F(BatchTest, QualityOutsideItsRangeIsClampedWithOneWarning) {
  Good("a.bmp");
  const struct {
    const char* quality;
    const char* warning;
  } cases[] = {
      {"150", "kavlo-batch: the quality 150 is outside 1-100; 100 is used\n"},
      {"0", "kavlo-batch: the quality 0 is outside 1-100; 1 is used\n"},
      {"-5", "kavlo-batch: the quality -5 is outside 1-100; 1 is used\n"},
      {"100", ""},
      {"1", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.File("a.jpg"));
    const TResult r = Run({"-f", "jpg", "-q", c.quality, "a.bmp"});
    EXPECT_EQ(r.status, 0) << c.quality;
    EXPECT_EQ(r.err, c.warning) << c.quality;
    EXPECT_TRUE(Exists("a.jpg")) << c.quality;
    TBatchOptions options;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions({"-q", c.quality, "a.bmp"}, options, error)) << error;
    EXPECT_EQ(options.JpegQuality, std::clamp(std::atoi(c.quality), 1, 100));
  }
}

// A JPEG whose data stops early converts as libjpeg decodes it, with one warning line and the
// warning in the report; a whole file says nothing.
TEST_F(BatchTest, JpegThatEndsEarlyConvertsWithAWarning) {
  TJPGImage::WriteJPG(MakePattern(64, 64, pf24bit), dir.File("whole.jpg"), 90);
  std::vector<uint8_t> bytes = test::ReadBytes(dir.File("whole.jpg"));
  bytes.resize(bytes.size() * 3 / 4);
  test::WriteBytes(dir.File("cut.jpg"), bytes);
  TResult r = Run({"-f", "png", "--report", "r.json", "whole.jpg", "cut.jpg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string("kavlo-batch: cut.jpg: ") + kEndedEarlyText + "\n");
  EXPECT_TRUE(Exists("cut.png"));
  const std::string report = test::ReadText(dir.File("r.json"));
  EXPECT_NE(report.find("\"source\":\"cut.jpg\",\"output\":\"cut.png\",\"outcome\":\"converted\",\"code\":\"converted-with-warnings\",\"reason\":\"" +
                        std::string(kEndedEarlyText) + "\""),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"source\":\"whole.jpg\",\"output\":\"whole.png\",\"outcome\":\"converted\",\"code\":\"converted\",\"reason\":\"\""),
            std::string::npos)
      << report;

  lang = "en_US.UTF-8";
  r = Run({"-f", "bmp", "cut.jpg"});
  EXPECT_EQ(r.err, "kavlo-batch: cut.jpg: The file ends before the picture does; the missing part of the picture is filled in.\n");
}

// Messages in the locale's language; --help is English in every one.
TEST_F(BatchTest, SpeaksTheLanguageOfTheLocale) {
  test::WriteBytes(dir.File("bad.png"), {1, 2, 3});
  const struct {
    const char* lang;
    const char* line;
    const char* language = "";
  } cases[] = {
      {"C", "kavlo-batch: bad.png: Формат данного файла не поддерживается, либо файл повреждён и не может быть обработан. ("},
      {"ru_RU.UTF-8", "kavlo-batch: bad.png: Формат данного файла не поддерживается"},
      {"en_US.UTF-8",
       "kavlo-batch: bad.png: The format of this file is not supported, or the file is damaged and cannot be processed. ("},
      // LANGUAGE's first entry, unless the locale is C.
      {"ru_RU.UTF-8", "kavlo-batch: bad.png: The format of this file", "en_GB:ru"},
      {"en_US.UTF-8", "kavlo-batch: bad.png: Формат данного файла", "ru"},
      {"C", "kavlo-batch: bad.png: Формат данного файла", "en"},
  };
  std::string firstHelp;
  for (const auto& c : cases) {
    lang = c.lang;
    language = c.language;
    const TResult r = Run({"-f", "bmp", "bad.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.line), std::string::npos) << c.lang << ": " << r.err;
    const std::string help = Run({"--help"}).out;
    EXPECT_EQ(help.rfind("Usage: kavlo-batch", 0), 0u) << c.lang;
    if (firstHelp.empty()) firstHelp = help;
    EXPECT_EQ(help, firstHelp) << c.lang;
  }
}

TEST_F(BatchTest, PrefixAndNameRules) {
  Good("p.bmp", 3, 3, pf8bit);
  TResult r = Run({"-f", "bmp", "-p", "", "-o", "24bit", "p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("p.bmp").PixelFormat(), pf24bit);  // an empty prefix overwrites the source
  EXPECT_FALSE(Exists("np.bmp"));

  Good("Щука и ёж.bmp");
  r = Run({"-f", "bmp", "--translit", "--spaces", "underscore", "Щука и ёж.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(SamePicture(Load("nShuka_i_ezh.bmp"), Load("Щука и ёж.bmp")));
  // --verbose names the file actually written, after the rules.
  r = Run({"-f", "png", "--translit", "--spaces", "remove", "--verbose", "Щука и ёж.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Exists("Shukaiezh.png"));
  EXPECT_EQ(r.out, "Щука и ёж.bmp -> Shukaiezh.png\n");
  r = Run({"-f", "png", "--translit", "--spaces", "remove", "Щука и ёж.bmp"});
  EXPECT_TRUE(Exists("nShukaiezh.png"));  // the second time the prefix keeps the first
}

TEST_F(BatchTest, ProfileAndFileLists) {
  Good("a.bmp", 8, 8);
  Good("b c.bmp", 4, 4);
  TProfile profile;
  profile.Format = 2;
  profile.Operation = 3;  // a quarter
  profile.Smooth = 2;
  SaveProfile(dir.File("web.pfl"), profile);
  test::WriteBytes(dir.File("list.txt"), {'a', '.', 'b', 'm', 'p', '\n', '\n'});
  TResult r = Run({"--profile", "web.pfl", "--files-from", "list.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("a.png").Width(), 2);

  // Options given explicitly win over the profile; NUL-separated names from standard input.
  r = Run({"--profile", "web.pfl", "-f", "bmp", "--files-from", "-", "-0"}, std::string("a.bmp\0b c.bmp\0", 14));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("na.bmp").Width(), 2);
  EXPECT_EQ(Load("nb c.bmp").Width(), 1);

  // A profile's extras are read, and an explicit option wins over them.
  TExtras extras;
  extras.KeepDates = true;
  extras.AutoOrient = false;
  WriteExtras(dir.File("web.pfl"), extras);
  TBatchOptions options;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--profile", dir.File("web.pfl"), "a.bmp"}, options, error)) << error;
  EXPECT_TRUE(options.Choices.Extras == extras);
  ASSERT_TRUE(cli::ParseOptions({"--keep-metadata", "--profile", dir.File("web.pfl"), "a.bmp"}, options, error));
  EXPECT_TRUE(options.Choices.Extras.KeepMetadata);
  EXPECT_TRUE(options.Choices.Extras.KeepDates);
  EXPECT_FALSE(cli::ParseOptions({"--keep-dates=1", "a.bmp"}, options, error));
}

TEST_F(BatchTest, CtrlCStopsFurtherFilesAndRunningOnesFinish) {
  std::vector<std::string> args = {"-f", "bmp"};
  const TBitmap pic = MakePattern(4, 4);
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bmp";
    SaveBmp(dir.File(name), pic);
    args.push_back(name);
  }
  const pid_t pid = Spawn(args);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Exists("nf0.bmp") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGINT);
  const TResult r = Wait(pid);
  EXPECT_EQ(r.status, 130);
  int written = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "nf" + std::to_string(i) + ".bmp";
    if (!Exists(name)) continue;
    ++written;
    EXPECT_TRUE(SamePicture(Load(name), pic)) << name;  // every file written is whole
  }
  EXPECT_GE(written, 1);
  EXPECT_LT(written, 3000);
}

TEST_F(BatchTest, KillNineLeavesNothingButCompleteOutputs) {
  // Pictures large enough that kills land in the middle of writes, at moments spread over a run.
  const TBitmap pic = MakePattern(1000, 800);
  std::vector<std::string> args = {"-f", "png", "-j", "2"};
  for (int i = 0; i < 6; ++i) {
    SaveBmp(dir.File("k" + std::to_string(i) + ".bmp"), pic);
    args.push_back("k" + std::to_string(i) + ".bmp");
  }
  auto removeOutputs = [&] {
    for (int i = 0; i < 6; ++i) std::filesystem::remove(dir.File("k" + std::to_string(i) + ".png"));
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(args).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  for (int eighth = 1; eighth < 8; ++eighth) {
    removeOutputs();
    const pid_t pid = Spawn(args);
    std::this_thread::sleep_for(whole * eighth / 8);
    kill(pid, SIGKILL);
    Wait(pid);
    int outputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename();
      if ((name.size() == 6 && name.starts_with("k") && name.ends_with(".bmp")) || name == kJournalName) continue;
      EXPECT_TRUE(name.size() == 6 && name.starts_with("k") && name.ends_with(".png")) << name << " left by a kill at " << eighth << "/8";
      if (name.ends_with(".png")) {
        EXPECT_TRUE(SamePicture(Load(name), pic)) << name;  // whole, never cut short
      }
      ++outputs;
    }
    RecordProperty("outputs_at_" + std::to_string(eighth), outputs);
  }
}

TEST_F(BatchTest, AFullFileSystemFailsTheFileSaysWhyAndLeavesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: a tiny file system cannot be mounted for this test";
  if (std::system("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' 2>/dev/null") != 0)
    GTEST_SKIP() << "a tmpfs cannot be mounted in a private mount namespace here (unshare -m, mount)";
  Good("s.bmp", 100, 100);
  // In a private mount namespace: a 128 KB file system holding the source, a file of one
  // target's name, and a filler up to the last page. Every writer, ours and the libraries',
  // is tried there; stderr and the report are written outside it.
  const std::vector<std::string> formats = {"bmp", "jpg", "png", "tga", "webp", "tiff", "avif", "jxl", "gif"};
  const std::string batch = std::string(KAVLO_BINARY_DIR) + "/kavlo-batch";
  std::string script =
      "cd '" + dir.Path().string() + "' && mkdir small && mount -t tmpfs -o size=128k tmpfs small && "
      "cp s.bmp small/ && printf old > small/s.tga && "
      "{ dd if=/dev/zero of=small/fill bs=4k 2>/dev/null; true; } && { ";
  for (const std::string& f : formats) {
    script += "'" + batch + "' -f " + f + " --report " + f + ".json small/s.bmp 2>" + f + ".err; echo $? >" + f + ".rc; ";
  }
  script += "'" + batch + "' -f tga -p '' small/s.bmp 2>old.err; echo $? >old.rc; "
            "ls -A small >list; cat small/s.tga >s.tga.after; }";
  test::WriteText(io.File("run.sh"), script);
  ASSERT_EQ(std::system(("unshare -m sh '" + io.File("run.sh") + "'").c_str()), 0);
  auto text = [&](const std::string& name) { return test::ReadText(dir.File(name)); };
  const std::string saveFailed =
      "Файл не может быть сохранён. Для сохранения в формате JPG с качеством 100% следует попробовать снизить "
      "качество.";
  const std::string cannotSave = "Файл не удаётся сохранить.";
  for (const std::string& f : formats) {
    SCOPED_TRACE(f);
    const bool ours = f == "bmp" || f == "jpg" || f == "png" || f == "tga";
    // s.bmp and s.tga are there already: those two take the prefix.
    const std::string output = "small/" + std::string(f == "tga" || f == "bmp" ? "ns" : "s") + "." + (f == "tiff" ? "tif" : f);
    EXPECT_EQ(text(f + ".rc"), "1\n");
    // The source first, as a failed load is told; then the output and the system's reason.
    EXPECT_EQ(text(f + ".err"),
              "kavlo-batch: small/s.bmp: " + output + ": " + (ours ? saveFailed : cannotSave) + " (No space left on device)\n");
    EXPECT_NE(text(f + ".json").find("\"reason\":\"" + (ours ? saveFailed : cannotSave) + ": No space left on device\""),
              std::string::npos)
        << text(f + ".json");
  }
  EXPECT_EQ(text("old.rc"), "1\n");
  EXPECT_EQ(text("old.err"), "kavlo-batch: small/s.bmp: small/s.tga: " + saveFailed + " (No space left on device)\n");
  EXPECT_EQ(text("list"), "fill\ns.bmp\ns.tga\n");  // no partial or temporary file
  EXPECT_EQ(text("s.tga.after"), "old");           // the file it would have replaced is intact
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

// An animated GIF through the program: kept as an animation in WebP, its first frame in PNG or
// with --first-frame, which --verbose says.
TEST_F(BatchTest, AnimationsKeptOrFirstFrameSaid) {
  test::WriteBytes(dir.Path() / "a.gif",
                   test::MakeGif(2, 1, {0xFF0000, 0x00FF00},
                                 {{0, 0, 2, 1, 1, 5, -1, {}, {0, 1}}, {0, 0, 1, 1, 1, 5, -1, {}, {1}}}, 0));
  lang = "en_US.UTF-8";
  TResult r = Run({"-f", "webp", "--webp-lossless", "--verbose", "a.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "a.gif -> a.webp\n");
  const std::vector<uint8_t> webp = test::ReadBytes(dir.Path() / "a.webp");
  auto frames = OpenWebPFrames(webp.data(), webp.size());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 2);

  r = Run({"-f", "webp", "--first-frame", "--verbose", "-p", "f_", "a.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "a.gif -> f_a.webp (first frame of 2)\n");
  const std::vector<uint8_t> still = test::ReadBytes(dir.Path() / "f_a.webp");
  EXPECT_EQ(OpenWebPFrames(still.data(), still.size()), nullptr);

  r = Run({"-f", "png", "a.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("first frame"), std::string::npos) << r.out;  // said only with --verbose
  EXPECT_EQ(Load("a.png").Width(), 2);
  std::vector<uint8_t> png = test::ReadBytes(dir.Path() / "a.png");
  EXPECT_EQ(OpenAPNGFrames(png.data(), png.size()), nullptr);

  // Asked for, PNG keeps the animation as an APNG.
  r = Run({"-f", "png", "--keep-animation=apng", "--verbose", "-p", "k_", "a.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "a.gif -> k_a.png\n");
  png = test::ReadBytes(dir.Path() / "k_a.png");
  frames = OpenAPNGFrames(png.data(), png.size());
  ASSERT_TRUE(frames);
  EXPECT_EQ(frames->FrameCount, 2);
  r = Run({"-f", "png", "--keep-animation=all", "a.gif"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--keep-animation needs apng, not 'all'"), std::string::npos) << r.err;
}

// Camera raw files: developed by default, the embedded preview with --raw preview, and the
// preview in place of a camera without colour data reported as converted in part.
TEST_F(BatchTest, CameraRawDevelopedOrPreviewAndTheFallbackSaid) {
  test::TDngRecipe recipe;
  TJPGImage::WriteJPG(MakePattern(40, 24), (dir.Path() / "p.jpg").string(), 90);
  recipe.Preview = test::ReadBytes(dir.Path() / "p.jpg");
  recipe.PreviewWidth = 40;
  recipe.PreviewHeight = 24;
  recipe.Orientation = 8;
  test::WriteBytes(dir.Path() / "cam.dng", test::MakeDng(recipe));
  recipe.Make = "Kavlotest";
  recipe.ColourData = false;
  test::WriteBytes(dir.Path() / "new.dng", test::MakeDng(recipe));
  lang = "en_US.UTF-8";
  TResult r = Run({"-f", "png", "--report", "r.jsonl", "cam.dng", "new.dng"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("cam.png").Width(), 48);  // turned by LibRaw as the camera says
  EXPECT_EQ(Load("new.png").Width(), 24);  // the preview, turned by the EXIF orientation
  const std::string report = test::ReadText(dir.Path() / "r.jsonl");
  EXPECT_NE(report.find("\"source\":\"cam.dng\",\"output\":\"cam.png\",\"outcome\":\"converted\",\"code\":\"converted\""),
            std::string::npos) << report;
  EXPECT_NE(report.find("\"code\":\"converted-partly\",\"reason\":\"the camera's embedded preview (40×24), not the raw data\""),
            std::string::npos) << report;
  r = Run({"-f", "jpg", "--raw", "preview", "--keep-metadata", "--report", "p.jsonl", "cam.dng"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("cam.jpg").Width(), 24);
  EXPECT_EQ(test::ReadText(dir.Path() / "p.jsonl").find("converted-partly"), std::string::npos);
  const std::string make = test::CommandOutput("exiftool -s3 -Make " + test::Quote((dir.Path() / "cam.jpg").string()));
  if (!make.empty()) {
    EXPECT_EQ(make, "Canon\n") << "the raw file's EXIF goes along";
  }
  r = Run({"-f", "png", "--raw", "sideways", "cam.dng"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("--raw needs develop or preview"), std::string::npos) << r.err;
}

// A 16-bit PNG into PNG, its pixels left as they are, keeps every sample: grey, RGB and RGBA
// (random, so that no sample is its 8-bit rounding), told so by pngcheck, compared sample by
// sample and by ImageMagick; a changed picture goes the 8-bit way as before.
TEST_F(BatchTest, SixteenBitPngIntoPngKeepsEverySample) {
  const std::string fs = dir.Path().string() + "/";
  struct TCase {
    const char* Name;
    const char* Make;
    const char* Check;
  } cases[] = {{"g16.png", "-colorspace Gray -define png:color-type=0", "16-bit grayscale"},
               {"r16.png", "-define png:color-type=2", "48-bit RGB"},
               {"ra16.png", "-alpha set -channel A -evaluate set 37% +channel -define png:color-type=6",
                "64-bit RGB+alpha"}};
  std::vector<std::string> names;
  for (const TCase& c : cases) {
    test::CommandOutput("convert -size 33x17 xc: +noise Random " + std::string(c.Make) +
                        " -depth 16 -define png:bit-depth=16 " + test::Quote(fs + c.Name));
    if (!std::filesystem::exists(fs + c.Name)) GTEST_SKIP() << "ImageMagick's convert is not installed";
    names.push_back(c.Name);
  }
  std::vector<std::string> args = {"-f", "png", "--prefix", "k_"};
  args.insert(args.end(), names.begin(), names.end());
  TResult r = Run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = fs + "k_" + c.Name;
    const std::string check = test::CommandOutput("pngcheck " + test::Quote(out));
    EXPECT_NE(check.find(c.Check), std::string::npos) << check;
    TDeepBitmap source, written;
    const std::vector<uint8_t> a = test::ReadBytes(fs + c.Name), b = test::ReadBytes(out);
    ASSERT_TRUE(LoadDeepPNGFromBuffer(a.data(), a.size(), source));
    ASSERT_TRUE(LoadDeepPNGFromBuffer(b.data(), b.size(), written));
    EXPECT_EQ(written.Channels, source.Channels);
    EXPECT_EQ(written.Samples, source.Samples);
    EXPECT_EQ(test::CommandOutput("compare -metric AE " + test::Quote(fs + c.Name) + " " + test::Quote(out) +
                                  " null: 2>&1"),
              "0");
  }
  r = Run({"-f", "png", "-o", "half", "--prefix", "h_", "r16.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  TDeepBitmap halved;
  const std::vector<uint8_t> h = test::ReadBytes(fs + "h_r16.png");
  EXPECT_FALSE(LoadDeepPNGFromBuffer(h.data(), h.size(), halved)) << "a resized picture is written at 8 bits";
}

// A PDF's pages are parts as a TIFF's are: page 1 said by default, every page with --pages all,
// all of them in one TIFF.
TEST_F(BatchTest, PdfPagesAreSaidOrWrittenEach) {
  const std::vector<uint8_t> pdf = test::ReadBytes(test::PictureFixture("pdf_two_sizes.pdf"));
  test::WriteBytes(dir.File("doc.pdf"), pdf);
  lang = "en_US.UTF-8";
  TResult r = Run({"-f", "png", "--verbose", "doc.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "doc.pdf -> doc.png (page 1 of 3)\n");
  EXPECT_EQ(Load("doc.png").Width(), 150);  // 72 points at 150 dpi
  r = Run({"-f", "png", "--pages", "all", "--dpi", "72", "doc.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Load("doc-1.png").Width(), 72);
  EXPECT_EQ(Load("doc-2.png").Width(), 36);
  EXPECT_EQ(Load("doc-2.png").Height(), 72);
  r = Run({"-f", "tiff", "doc.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> tiff = test::ReadBytes(dir.File("doc.tif"));
  EXPECT_EQ(TIFFPageCount(tiff.data(), tiff.size()), 3);
}

TEST_F(BatchTest, PartsLeftOutAreSaidAndTheDryRunSaysTheSame) {
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back((dir.Path() / ("p" + std::to_string(i) + ".tif")).string());
    ASSERT_TRUE(SavePictureFile(pages.back(), MakePattern(4 + i, 3)));
  }
  test::CommandOutput("tiffcp " + test::Quote(pages[0]) + " " + test::Quote(pages[1]) + " " + test::Quote(pages[2]) +
                      " " + test::Quote((dir.Path() / "scan.tif").string()));
  ASSERT_TRUE(std::filesystem::exists(dir.Path() / "scan.tif")) << "tiffcp missing";
  lang = "en_US.UTF-8";
  TResult dry = Run({"-f", "png", "--dry-run", "scan.tif"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "scan.tif -> scan.png (page 1 of 3)\n");
  TResult r = Run({"-f", "png", "--verbose", "--report", "r.jsonl", "scan.tif"});
  ASSERT_EQ(r.status, 0) << r.err;  // a part left out is no failure
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "scan.tif -> scan.png (page 1 of 3)\n");
  EXPECT_NE(test::ReadText(dir.Path() / "r.jsonl").find("\"code\":\"converted-partly\",\"reason\":\"page 1 of 3\""),
            std::string::npos);
  // Every page a file of its own: the dry run names the files the run writes.
  dry = Run({"-f", "png", "--pages", "all", "--dry-run", "scan.tif"});
  EXPECT_EQ(dry.out, "scan.tif -> scan-1.png (3 pages, each a file of its own: scan-2.png, scan-3.png)\n");
  r = Run({"-f", "png", "--pages", "all", "scan.tif"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Load("scan-" + std::to_string(i) + ".png").Width(), 3 + i);
  // GIF takes no target size: said, and with --strict-size refused before anything is written.
  r = Run({"-f", "gif", "--max-size", "1K", "-p", "g", "scan.tif"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("--max-size: GIF files take no target size"), std::string::npos) << r.err;
  r = Run({"-f", "gif", "--max-size", "1K", "--strict-size", "-p", "s", "scan.tif"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "sscan.gif"));
  // A background must be a colour.
  EXPECT_EQ(Run({"-f", "jpg", "--background", "green", "scan.tif"}).status, 2);
}

}  // namespace
}  // namespace kavlo
