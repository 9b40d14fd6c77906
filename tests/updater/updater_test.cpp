/*
 * Checks the update path from its parts up to a whole installation: endpoint filling, version
 * order, release parsing and minisign verification first, then check, download and install against
 * a local HTTPS server. The flow tests share a fixture that puts an old executable in a folder of
 * its own; offer() sets what the server answers, and update() runs the three steps and stops at
 * the first failure. A route set again replaces the earlier answer, so one test can go through
 * several releases. After a refused installation the tests read the executable back and count the
 * files in its folder, because a failure may leave neither a changed program nor a partial file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "host/minisign.hpp"
#include "host/semver.hpp"
#include "host/updater.hpp"
#include "helpers/temp_dir.hpp"
#include "updater/fixture.hpp"

namespace velmoran::host::updater {
namespace {

namespace fs = std::filesystem;
using test::HttpsFixture;
using test::SigningKey;

// Reads without translating line ends. A file that cannot be opened gives an empty text, so a
// missing executable shows up as a failed comparison.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The stream is a temporary that closes at the end of the statement,
// so the text is on file before the next line runs.
void write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// The percent-encoded form matters because %7B%7B and %7D%7D are what double braces become once a
// URL has been encoded. A placeholder may occur more than once and in both forms in one URL, and
// an unknown name stays as it is.
TEST(UpdateEndpoint, PlaceholdersAreFilledPlainAndPercentEncoded) {
  struct Case {
    const char* endpoint;
    const char* url;
  } cases[] = {
      {"https://u.example/update?version={{current_version}}&target={{target}}&arch={{arch}}",
       "https://u.example/update?version=0.6.1&target=linux&arch=x86_64"},
      {"https://u.example/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://u.example/linux/x86_64/0.6.1"},
      {"https://u.example/{{target}}-{{target}}?v=%7B%7Bcurrent_version%7D%7D",
       "https://u.example/linux-linux?v=0.6.1"},
      {"https://u.example/{{other}}", "https://u.example/{{other}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_endpoint(c.endpoint, "0.6.1", "linux", "x86_64"), c.url) << c.endpoint;
}

TEST(UpdateVersions, OrderFollowsSemanticVersionPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {"0.6.0",        "0.6.1-alpha",   "0.6.1-alpha.1", "0.6.1-alpha.beta",
                             "0.6.1-beta.2", "0.6.1-beta.11", "0.6.1-rc.1",    "0.6.1",
                             "0.6.2",        "0.10.0",        "1.0.0"};
  // Comparing neighbours is enough, as the order is transitive. The list holds pairs that a text
  // comparison would get wrong: beta.2 before beta.11, 0.6.2 before 0.10.0, and 0.6.1-rc.1 before
  // 0.6.1.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(parse_semver(ascending[i]), parse_semver(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  // Build metadata has no part in the precedence. The two are equivalent though their texts
  // differ, hence a weak ordering.
  EXPECT_EQ(parse_semver("0.6.1+build.7") <=> parse_semver("0.6.1"), std::weak_ordering::equivalent);
  // Among the refused forms are a missing or extra number, a leading v, leading zeros (06, and 01
  // in the pre-release part) and empty identifiers, as in "0.6.1-" and "a..b".
  for (const char* bad : {"0.6", "v0.6.1", "0.06.1", "0.6.1-", "0.6.1-01", "0.6.1-a..b", "", "0.6.1.2"})
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
}

TEST(UpdateRelease, DownloadComesFromThePlatformEntryElseTheTopLevel) {
  // Holds a download at the top level and one for each of two platforms, all different, so the url
  // and signature in the result show which entry was taken.
  const nlohmann::json platform = {{"version", "0.6.2"},
                                   {"notes", "Fehler behoben"},
                                   {"pub_date", "2026-12-01T10:00:00Z"},
                                   {"url", "https://top/level"},
                                   {"signature", "top"},
                                   {"platforms",
                                    {{"windows-x86_64", {{"url", "https://win"}, {"signature", "w"}}},
                                     {"linux-x86_64", {{"url", "https://linux"}, {"signature", "l"}}}}}};
  auto r = parse_release(platform, "linux-x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version_text, "0.6.2");
  EXPECT_EQ(r->url, "https://linux");
  EXPECT_EQ(r->signature, "l");
  EXPECT_EQ(r->notes, "Fehler behoben");
  EXPECT_EQ(r->pub_date, "2026-12-01T10:00:00Z");
  // The raw release is kept whole, including the platform entries that were not chosen.
  EXPECT_EQ(r->raw, platform);

  // Without a platforms object the top level supplies the download. Notes and date may be missing,
  // and are then absent from the result and not an error.
  auto top = parse_release({{"version", "0.6.2"}, {"url", "https://top"}, {"signature", "t"}}, "linux-x86_64");
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->url, "https://top");
  EXPECT_FALSE(top->notes);
  EXPECT_FALSE(top->pub_date);

  // A url without a signature counts as no download at all, so the second case gives the same text
  // as a missing platform. Notes may be absent, but if present they must be a text.
  struct Bad {
    nlohmann::json json;
    const char* error;
  } bad[] = {
      {{{"version", "0.6.2"}, {"platforms", {{"windows-x86_64", {{"url", "https://w"}, {"signature", "w"}}}}}},
       "the release has no download for the platform linux-x86_64"},
      {{{"version", "0.6.2"}, {"url", "https://top"}}, "the release has no download for the platform linux-x86_64"},
      {{{"url", "https://top"}, {"signature", "t"}}, "the release has no version"},
      {{{"version", "next"}, {"url", "https://top"}, {"signature", "t"}}, "the release's not a semantic version: next"},
      {{{"version", "0.6.2"}, {"notes", 5}, {"url", "https://top"}, {"signature", "t"}},
       "the release's notes is not a text"},
      {nlohmann::json::array(), "the release is not a JSON object"},
  };
  for (const auto& b : bad) {
    auto got = parse_release(b.json, "linux-x86_64");
    ASSERT_FALSE(got) << b.json.dump();
    EXPECT_EQ(got.error(), b.error);
  }
}

TEST(UpdateSignature, BothFormsVerifyAndEveryChangeIsRefused) {
  SigningKey key, other;
  const std::string data = "the new program\n";
  auto pub = minisign::parse_public_key(key.public_key_file());
  ASSERT_TRUE(pub) << pub.error();
  // The prehashed form signs a BLAKE2b hash of the data and the legacy form signs the data itself,
  // so each form needs the full set of checks.
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    auto sig = minisign::parse_signature(key.sign(data, prehashed));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_EQ(sig->trusted_comment, "velmoran 0.6.2 linux-x86_64");
    EXPECT_TRUE(minisign::verify(*pub, *sig, data));

    // Same length as the signed data, 16 bytes, with only the last one different, so a comparison
    // of sizes would not notice it.
    auto changed = minisign::verify(*pub, *sig, "the new program!");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "the signature does not match the downloaded file");

    // Only the comment is altered, after parsing. The signature over the data still matches, so
    // the refusal has to come from the second signature, which covers the comment.
    auto comment = *sig;
    comment.trusted_comment = "velmoran 0.9.9 linux-x86_64";
    auto mismatch = minisign::verify(*pub, comment, data);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "the trusted comment of the signature has been changed");

    // The data is unchanged and the signature is well formed; only the key that made it differs.
    auto foreign = minisign::verify(*pub, *minisign::parse_signature(other.sign(data, prehashed)), data);
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(foreign.error().starts_with("the signature was made with another key")) << foreign.error();
  }
  // The signature line's algorithm decides the form: a legacy signature read as
  // prehashed (or the reverse) does not verify.
  auto legacy = *minisign::parse_signature(key.sign(data, false));
  // Flips the form after parsing and leaves the signature bytes as they were, so the wrong input
  // is checked against them.
  legacy.prehashed = true;
  EXPECT_FALSE(minisign::verify(*pub, legacy, data));
}

TEST(UpdateSignature, MalformedFilesAreRefused) {
  SigningKey key;
  const std::string good = test::unbase64(key.sign("x"));
  // Gives the signature file with line n, counted from zero, replaced and the rest intact, so that
  // each case has one defect. The four lines are the untrusted comment, the signature, the trusted
  // comment and the signature over that comment. Text after the last line end would be dropped.
  auto replace_line = [&](int n, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (auto nl = good.find('\n'); nl != std::string::npos; at = nl + 1, nl = good.find('\n', at))
      lines.push_back(good.substr(at, nl - at));
    lines[static_cast<std::size_t>(n)] = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return test::base64(out);
  };
  // A signature line decodes to 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all.
  // The "Ed" case has only 20 bytes; the "XX" case has the right length but an unknown algorithm.
  // In the last case "short" gives 5 bytes where 64 are needed.
  const std::string cases[] = {
      "not base64 at all!",
      test::base64("untrusted comment: x\n"),
      replace_line(0, "a comment without its prefix"),
      replace_line(1, test::base64("Ed" + std::string(8, 'k') + std::string(10, 's'))),
      replace_line(1, test::base64("XX" + std::string(8, 'k') + std::string(64, 's'))),
      replace_line(2, "comment: no prefix"),
      replace_line(3, test::base64("short")),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(minisign::parse_signature(cases[i])) << "case " << i;
}

// --- Flows against the HTTPS fixture ---------------------------------------------------------

struct RecordedProgress final : Progress {
  std::vector<std::string> events;
  std::size_t received = 0;
  // A missing length is recorded as null, which is how the tests tell a chunked answer from one
  // with Content-Length.
  void started(std::optional<std::uint64_t> length) override {
    events.push_back(length ? "Started " + std::to_string(*length) : "Started null");
  }
  // Chunks in a row become one entry, because their number depends on how the transfer is cut up;
  // their sizes are added up in received. started() has to come first, as events.back() needs an
  // entry.
  void chunk(std::size_t length) override {
    received += length;
    if (events.back() != "Progress") events.push_back("Progress");
  }
  void finished() override { events.push_back("Finished"); }
};

struct UpdateFlow : ::testing::Test {
  test::TempDir dir;
  HttpsFixture feed{dir.path()};
  SigningKey key;
  // A folder of its own below dir, because the server writes its certificate to dir and that file
  // would otherwise be counted beside the executable.
  fs::path install_dir = dir / "programm";
  fs::path exe = install_dir / "velmoran";
  // 100,009 bytes, more than one TLS record can hold (16,384), so the file cannot arrive in a
  // single record.
  const std::string new_program = std::string(100'000, 'n') + "new build";

  UpdateFlow() {
    fs::create_directories(install_dir);
    write_file(exe, "old build");
    fs::permissions(exe, fs::perms(0755));
  }

  // Returns a fresh copy on each call, so a test can change the endpoint, the authorities or the
  // deadline without touching other runs.
  Settings settings() {
    Settings s;
    s.endpoints = {feed.url("/update?version={{current_version}}&target={{target}}&arch={{arch}}")};
    s.pubkey = key.public_key_file();
    s.current_version = "0.6.1";
    s.user_agent = "Velmoran-updater/0.6.1";
    s.executable = exe;
    s.ca_file = feed.ca_file();
    s.timeout = std::chrono::milliseconds(20'000);
    return s;
  }

  // Version and signature are passed in unchecked and the download is always new_program, so a
  // test can offer a release whose parts do not belong together.
  void offer(const std::string& version, const std::string& signature, bool chunked = false) {
    feed.route(
        "/update",
        {200, nlohmann::json{{"version", version},
                             {"notes", "Neu"},
                             {"platforms",
                              {{"linux-x86_64", {{"url", feed.url("/download/velmoran")}, {"signature", signature}}}}}}
                  .dump()});
    feed.route("/download/velmoran", {200, new_program, "application/octet-stream", chunked});
  }

  // Check, download and install; the failure text of the first step that fails.
  std::expected<void, std::string> update(RecordedProgress& progress, Settings s) {
    Updater up(std::move(s));
    auto found = up.check();
    // The result has two layers: the outer one tells whether the check worked, the inner one
    // whether there is a newer release. No release counts as a failure here, so a test that
    // expects an installation cannot pass without one.
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(std::string("no update"));
    auto file = up.download(**found, progress);
    if (!file) return std::unexpected(file.error());
    return up.install(*file);
  }

  // Counts every entry of the folder, the executable included, so 1 means that nothing else is
  // there.
  std::size_t files_beside() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()));
  }
};

TEST_F(UpdateFlow, CheckAsksTheFeedAndReadsItsAnswer) {
  feed.route("/update", {204, ""});
  auto none = Updater(settings()).check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  const auto seen = feed.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/update?version=0.6.1&target=linux&arch=x86_64");
  EXPECT_EQ(seen[0].headers.at("accept"), "application/json");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Velmoran-updater/0.6.1");

  // The same version, a lower one and a pre-release of the current one. These releases have no
  // download, so the versions must be compared before the platform entry is looked up.
  for (const char* not_newer : {"0.6.1", "0.6.0", "0.6.1-rc.1"}) {
    // Not newer: no update, even without a download for this platform.
    feed.route("/update", {200, nlohmann::json{{"version", not_newer}}.dump()});
    auto same = Updater(settings()).check();
    ASSERT_TRUE(same) << not_newer << ": " << same.error();
    EXPECT_FALSE(*same) << not_newer;
  }

  // The same gap becomes an error once the version is newer, since there is something to install
  // but nowhere to get it.
  feed.route("/update", {200, nlohmann::json{{"version", "0.6.2"}, {"platforms", nlohmann::json::object()}}.dump()});
  auto missing = Updater(settings()).check();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the release has no download for the platform linux-x86_64");

  // One answer fails by its status although the body is valid JSON, the other by its body although
  // the status is 200.
  for (auto [status, body] : {std::pair{500, "{}"}, {200, "not json"}}) {
    feed.route("/update", {status, body});
    auto failed = Updater(settings()).check();
    ASSERT_FALSE(failed) << status;
    EXPECT_TRUE(failed.error().starts_with("Could not fetch a valid release JSON from the remote")) << failed.error();
  }

  // "sig" is no usable signature, yet the check succeeds: signatures are looked at when the file
  // is downloaded, not here.
  offer("0.6.2", "sig");
  auto found = Updater(settings()).check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version_text, "0.6.2");
  EXPECT_EQ((*found)->url, feed.url("/download/velmoran"));
}

TEST_F(UpdateFlow, AFeedWithoutTrustedHttpsIsNeverRead) {
  offer("0.6.2", key.sign(new_program));
  auto plain = settings();
  plain.endpoints = {"http://127.0.0.1:" + std::to_string(feed.port()) + "/update"};
  auto refused = Updater(plain).check();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("the update endpoint must use https"), std::string::npos) << refused.error();

  auto untrusted = settings();
  untrusted.ca_file.clear();  // the system's authorities do not know the fixture
  EXPECT_FALSE(Updater(untrusted).check());
  EXPECT_TRUE(feed.requests().empty());  // the handshake failed before any request

  // A release whose download is not https is refused before any transfer.
  Updater up(settings());
  auto found = up.check();
  ASSERT_TRUE(found && *found);
  // Changes a copy of a release that was properly found, so the url is the only thing that can
  // cause the refusal.
  auto release = **found;
  release.url = "http://127.0.0.1:" + std::to_string(feed.port()) + "/download/velmoran";
  RecordedProgress progress;
  auto bytes = up.download(release, progress);
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().starts_with("the download must use https")) << bytes.error();
  // Not even Started was reported, so the refusal came before the download began.
  EXPECT_TRUE(progress.events.empty());
}

TEST_F(UpdateFlow, AVerifiedReleaseReplacesTheExecutable) {
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "without length" : "with length");
    // The first round leaves the new program in place, so the old one is put back; otherwise the
    // second round could pass without installing anything.
    write_file(exe, "old build");
    // chunked also selects the signature form: the first round is legacy with a length, the second
    // prehashed without one.
    offer("0.6.2", key.sign(new_program, chunked), chunked);  // both signature forms
    RecordedProgress progress;
    auto done = update(progress, settings());
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(exe), new_program);
    // The download goes to a new file, so the mode of the old executable has to be carried over or
    // the program could not be started.
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
    EXPECT_EQ(progress.received, new_program.size());
    const std::string started = chunked ? "Started null" : "Started " + std::to_string(new_program.size());
    EXPECT_EQ(progress.events, (std::vector<std::string>{started, "Progress", "Finished"}));
    // Nothing left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
    const auto seen = feed.requests();
    EXPECT_EQ(seen.back().headers.at("accept"), "application/octet-stream");
  }
}

TEST_F(UpdateFlow, ARefusedReleaseLeavesTheExecutableAlone) {
  SigningKey other;
  const std::string good = key.sign(new_program);
  // Signs a file one byte longer than the one the server sends, which to the verifier is the same
  // as a file changed after signing.
  const std::string signed_tampered = key.sign(new_program + "x");
  // Edits the version inside the finished signature file without signing again. Both versions have
  // five characters, so the rest of the file keeps its place.
  std::string changed_comment = test::unbase64(good);
  changed_comment.replace(changed_comment.find("0.6.2"), 5, "0.9.9");
  struct Case {
    const char* name;
    std::string signature;
    const char* error;
  } cases[] = {
      {"another key", other.sign(new_program),
       "signature verification failed: the signature was made with another key"},
      {"tampered file", signed_tampered,
       "signature verification failed: the signature does not match the downloaded file"},
      {"trusted comment changed", test::base64(changed_comment),
       "signature verification failed: the trusted comment of the signature has been changed"},
      {"not base64", "%%%", "signature: not valid base64"},
  };
  // The first three fail in verification and say so in their prefix; "%%%" fails earlier, while
  // the signature is being decoded, and has a different text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("0.6.2", c.signature);
    RecordedProgress progress;
    auto done = update(progress, settings());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.error)) << done.error();
    EXPECT_EQ(read_file(exe), "old build");
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdateFlow, AFolderTheUserCannotWriteRefusesTheInstallation) {
  offer("0.6.2", key.sign(new_program));
  Updater up(settings());
  auto found = up.check();
  ASSERT_TRUE(found && *found);
  RecordedProgress progress;
  // Taken away only after the check, so that the download is the first step to meet a read-only
  // folder.
  fs::permissions(install_dir, fs::perms(0555));
  // Starts out as a success, so if the function below never ran, the assertion that the update
  // failed would catch it.
  std::expected<void, std::string> done;
  // Root may write to a folder whatever its mode, and the refusal would then not happen. The
  // result is passed out through done, as the function runs on another thread.
  test::run_without_override([&] {
    auto file = up.download(**found, progress);
    done = file ? up.install(*file) : std::expected<void, std::string>(std::unexpected(file.error()));
  });
  // Write permission is needed again to remove what the folder holds.
  fs::permissions(install_dir, fs::perms(0755));
  EXPECT_TRUE(progress.events.empty());  // refused before any transfer
  ASSERT_FALSE(done);
  EXPECT_TRUE(
      done.error().starts_with("Cannot install the update: the folder " + install_dir.string() + " is not writable"))
      << done.error();
  EXPECT_EQ(read_file(exe), "old build");
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 1);
}

TEST_F(UpdateFlow, ASignedFileOfferedAsAnotherReleaseIsRefused) {
  // Signed with our key, each for something other than what the feed offers.
  struct Case {
    const char* name;
    const char* offered;
    std::string comment;
  } cases[] = {
      {"an older release replayed as newer", "99.0.0", "velmoran 0.5.0 linux-x86_64"},
      {"another target", "0.6.2", "velmoran 0.6.2 windows-x86_64"},
      {"minisign's default comment", "0.6.2", "timestamp:1765000000\tfile:velmoran\thashed"},
      {"the version with more after it", "0.6.2", "velmoran 0.6.2 linux-x86_64 beta"},
      {"a prefix of the version", "0.6.2", "velmoran 0.6 linux-x86_64"},
  };
  // Each signature is genuine and fits the file, so only the trusted comment can give it away. It
  // has to equal the expected text as a whole: "velmoran 0.6 linux-x86_64" and a trailing "beta"
  // are both refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.offered, key.sign(new_program, true, c.comment));
    RecordedProgress progress;
    auto done = update(progress, settings());
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("signature verification failed: the signed release is not \"velmoran " +
                                         std::string(c.offered) + " linux-x86_64\""))
        << done.error();
    EXPECT_EQ(read_file(exe), "old build");
    EXPECT_EQ(files_beside(), 1u);
  }
  // The same file signed for what is offered installs.
  offer("99.0.0", key.sign(new_program, true, release_comment("99.0.0", "linux-x86_64")));
  RecordedProgress progress;
  auto done = update(progress, settings());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(exe), new_program);
}

// Peak resident memory since the last reset (VmHWM), in bytes.
std::uint64_t peak_memory() {
  // The kernel gives the value in kB after a six-character label, so "VmHWM: 2048 kB" becomes 2048
  // * 1024 = 2,097,152. The number conversion skips leading blanks and stops at the unit.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
std::uint64_t resident_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  // Reached only when the status has no such line.
  return 0;
}

TEST_F(UpdateFlow, ALargeDownloadStreamsToTheFileWithSmallMemory) {
  // 1.5 GiB without a length goes to the file piece by piece and ends at the 1 GiB bound.
  const std::string piece(std::size_t{1} << 20, 'x');
  // 1536 pieces of 1 MiB make 1.5 GiB, half as much again as the bound.
  const std::uint64_t pieces = 1536;
  offer("0.6.2", key.sign(new_program));
  // Sent without a length, so the size can only be noticed while counting. The server runs in this
  // same process, so its memory is measured as well; it repeats one piece instead of building the
  // whole body.
  feed.route("/download/velmoran", {200, piece, "application/octet-stream", true, pieces});
  Updater up(settings());
  auto found = up.check();
  ASSERT_TRUE(found && *found);
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM starts again from here
  // Read after the reset, so the growth is measured from what the process already holds.
  const std::uint64_t before = resident_memory();
  RecordedProgress progress;
  auto file = up.download(**found, progress);
  const std::uint64_t peak = peak_memory();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "the download failed: the download is larger than 1073741824 bytes");
  EXPECT_LE(progress.received, std::uint64_t{1} << 30);
  // Together with the line above this places the stop within the last 1 MiB before the bound, so
  // the transfer did not end early for another reason.
  EXPECT_GT(progress.received, (std::uint64_t{1} << 30) - piece.size());
  RecordProperty("peak_memory_growth_kib", std::to_string((peak - std::min(peak, before)) / 1024));
  // The smaller of the two values is subtracted because they are unsigned: a peak below the
  // starting value would otherwise wrap round to a huge number.
  EXPECT_LT(peak - std::min(peak, before), std::uint64_t{16} << 20) << "peak " << peak << ", before " << before;
  EXPECT_EQ(files_beside(), 1u);
  EXPECT_EQ(read_file(exe), "old build");

  // With its length announced it is refused before anything is written.
  feed.route("/download/velmoran", {200, piece, "application/octet-stream", false, pieces});
  RecordedProgress announced;
  auto refused = up.download(**found, announced);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the download failed: the download is larger than 1073741824 bytes");
  EXPECT_EQ(announced.received, 0u);
  EXPECT_EQ(files_beside(), 1u);

  // A large signed release is verified from the file it was written to.
  const std::uint64_t signed_pieces = 64;
  // 64 MiB, well under the size bound. The signature is made from repeated pieces too, so the test
  // never holds the whole file.
  offer("0.6.2", key.sign_repeated(piece, signed_pieces, release_comment("0.6.2", "linux-x86_64")));
  feed.route("/download/velmoran", {200, piece, "application/octet-stream", true, signed_pieces});
  RecordedProgress large;
  auto done = update(large, settings());
  ASSERT_TRUE(done) << done.error();
  // 67,108,864 bytes. The size is compared instead of the content, which would have to be read
  // into memory.
  EXPECT_EQ(fs::file_size(exe), piece.size() * signed_pieces);
  EXPECT_EQ(files_beside(), 1u);
}

TEST_F(UpdateFlow, ATrickleEndsAtTheDeadline) {
  offer("0.6.2", key.sign(new_program));
  // 400 bytes at four per 50 ms take about 5 s, well past the deadline of 1.5 s but short of the
  // 20 s timeout in settings(). Data keeps coming, so a limit on silence alone would not end it.
  feed.route("/download/velmoran",
             {200, std::string(400, 't'), "application/octet-stream", false, 1, std::chrono::milliseconds(50)});
  auto s = settings();
  s.download_deadline = std::chrono::milliseconds(1500);
  const auto began = std::chrono::steady_clock::now();
  RecordedProgress progress;
  auto done = update(progress, s);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the download failed: it did not finish within 1.5 s");
  EXPECT_GT(progress.received, 0u);  // it did trickle
  // Wide enough for a slow machine; the error text is what proves that the deadline ended the
  // transfer.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(read_file(exe), "old build");
  EXPECT_EQ(files_beside(), 1u);
}

TEST_F(UpdateFlow, AKillDuringTheInstallationLeavesAFileThatTheNextStartRemoves) {
  offer("0.6.2", key.sign(new_program));
  // The child gets only the thread that called fork, so the server keeps running in the parent and
  // answers the child from there. The variable is set in the child alone, and leaving through
  // _exit keeps the child out of the remaining tests.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("VELMORAN_STOP_AT", "update-installing", 1);
    RecordedProgress progress;
    (void)update(progress, settings());
    ::_exit(3);  // not reached: the kill point ends it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Had the kill point not been reached, the child would have exited with 3 and not by a signal.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(read_file(exe), "old build");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(install_dir))
    if (e.path() != exe) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].filename().string().starts_with(".velmoran-update-")) << left[0];
  EXPECT_EQ(read_file(left[0]), new_program);  // complete, but never renamed
  // Shares the prefix of the leftover file but not the rest of its form, so a cleanup that went by
  // the prefix alone would delete it.
  write_file(install_dir / ".velmoran-update-notes", "not ours: another name");

  // Called with the path of the executable, in whose folder the leftovers lie. It must remove the
  // leftover and keep both the other file and the program.
  remove_interrupted_downloads(exe);
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(fs::exists(install_dir / ".velmoran-update-notes"));
  EXPECT_EQ(read_file(exe), "old build");
}

}  // namespace
}  // namespace velmoran::host::updater
