/*
 * Checks the ZIP writer and reader against each other, against fixed header offsets and against
 * Python's zipfile. An archive is filled entry by entry, then finish() consumes it and gives the
 * bytes, which read() turns back into entries in order and read_map() into a lookup by name. Many
 * tests patch single header fields of a good archive and expect a particular error message. The
 * last tests hold the reader to a limit on total expanded size, so that a small file cannot claim
 * a huge amount of memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

#include "core/container/zip.hpp"

namespace zip = velorin::core::container::zip;
using zip::ZipArchive;

namespace {

std::string reason(const velorin::core::Error& e) { return e.message(); }

// Even with deflate set, an entry that would not shrink is stored, so a test that needs a deflated
// entry must pass data that compresses. Entry order is kept and repeated names are allowed.
std::string build(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = true) {
  ZipArchive a;
  for (const auto& [n, d] : entries) {
    auto r = deflate ? a.deflate(n, d) : a.store(n, d);
    EXPECT_TRUE(r.ok());
  }
  auto out = std::move(a).finish();
  EXPECT_TRUE(out.ok());
  return *out;
}

// ZIP numbers are little-endian: the bytes 00 08 read as 0x0800. The casts to unsigned char keep
// bytes from 0x80 up from turning negative. Both at and at + 1 must lie inside the string.
std::uint32_t u16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Unique per process: other builds may run these tests at the same time.
std::string tmp(const std::string& name) {
  return testing::TempDir() + "/velorin_zip_" + std::to_string(getpid()) + "_" + name;
}

// ctest runs tests as parallel processes: each script gets its own file.
int python(const std::string& code, const std::string& arg) {
  std::string script = arg + ".py";
  std::ofstream(script) << code;
  std::string cmd = std::string(VELORIN_PYTHON) + " " + script + " " + arg;
  return std::system(cmd.c_str());
}

}  // namespace

TEST(Zip, EmptyArchiveIsTheEndRecord) {
  std::string z = build({});
  // 22 bytes is the fixed size of the end record without a comment; with no entries there is
  // nothing in front of it.
  ASSERT_EQ(z.size(), 22u);
  EXPECT_EQ(z.substr(0, 4), "PK\x05\x06");
  auto r = zip::read(z);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

TEST(Zip, MethodAndVersionFollowTheWin) {
  struct Case {
    std::string data;
    std::uint32_t version, method;
  };
  const Case cases[] = {
      {"", 10, 0},
      {"x", 10, 0},
      {std::string(10000, 'a'), 20, 8},
  };
  for (const auto& c : cases) {
    std::string z = build({{"f", c.data}});
    // The first local header starts at offset 0, with the version needed at 4, the flags at 6 and
    // the method at 8. Version 10 goes with stored data and 20 with DEFLATE, which is method 8.
    EXPECT_EQ(u16(z, 4), c.version);
    EXPECT_EQ(u16(z, 8), c.method);
    auto r = zip::read(z);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)[0].data, c.data);
  }
  // Data that does not shrink is stored.
  std::mt19937 rng(1);
  std::string noise(4096, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  EXPECT_EQ(u16(build({{"n", noise}}), 8), 0u);
}

TEST(Zip, NameFlags) {
  // Bit 11 marks the name as UTF-8. It is set only for a name with non-ASCII bytes, so the plain
  // one leaves the flags at zero.
  EXPECT_EQ(u16(build({{"caf\xC3\xA9.txt", "x"}}), 6), 0x0800u);
  EXPECT_EQ(u16(build({{"cafe.txt", "x"}}), 6), 0u);
  std::string z = build({{"caf\xC3\xA9.txt", "x"}});
  std::size_t cd = z.find("PK\x01\x02");
  // The central record has one more two-byte field before the flags than the local header, hence 8
  // and not 6.
  EXPECT_EQ(u16(z, cd + 8), 0x0800u);
}

TEST(Zip, WriterLimits) {
  ZipArchive a;
  ASSERT_TRUE(a.store("ok", "1").ok());
  // The name length is a 16-bit field, so 65,536 bytes is one more than it can hold.
  auto r = a.store(std::string(65536, 'n'), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(reason(r.error()),
            "container error: zip entry '" + std::string(65536, 'n') + "' exceeds 4 GiB (ZIP64 is unsupported)");
  auto z = std::move(a).finish();
  ASSERT_TRUE(z.ok());
  auto back = zip::read(*z);
  ASSERT_TRUE(back.ok());
  // The refused entry leaves nothing behind, and the archive can still be finished with the one
  // that was accepted.
  ASSERT_EQ(back->size(), 1u);
}

TEST(Zip, WriterNamesTheEntryLimit) {
  ZipArchive a;
  // The loop includes 0xFFFF and so adds 65,536 entries, one past what the 16-bit count can say.
  // Each store succeeds; the limit is reported by finish().
  for (int i = 0; i <= 0xFFFF; ++i) ASSERT_TRUE(a.store(std::to_string(i), "").ok());
  auto z = std::move(a).finish();
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(reason(z.error()), "container error: zip archive has more than 65,535 entries (ZIP64 is unsupported)");
}

TEST(Zip, ReaderFailures) {
  std::string good = build({{"a.txt", std::string(300, 'q')}});
  std::size_t cd = good.find("PK\x01\x02");
  // Overwrites bytes of a copy without changing its length, so the other offsets stay right.
  // Counted from the start of the central record, 10 is the method, 20 the compressed size, 24 the
  // expanded size, 42 the offset of the local header and 46 the name.
  auto with = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // The explicit length is needed because the bytes include a zero, where a plain literal would
  // end.
  std::string unsupported = with(cd + 10, std::string("\x0C\x00", 2));
  std::string bad_sig = with(cd, "PK\x01\x03");
  std::string bad_name = with(cd + 46, "\xFF");
  // The true size is 300, or 0x12C, stored as 2C 01 00 00. One more is reported as a disagreement,
  // one less as a failed decode, since the stream then holds more than was declared.
  std::string bigger = with(cd + 24, std::string("\x2D\x01\x00\x00", 4));   // 301 declared
  std::string smaller = with(cd + 24, std::string("\x2B\x01\x00\x00", 4));  // 299 declared
  std::string far_offset = with(cd + 42, std::string("\xFF\xFF\x00\x00", 4));
  std::string huge_size = with(cd + 20, std::string("\xFF\xFF\xFF\x7F", 4));
  // 21 bytes is one short of an end record. After 65,536 added bytes the real record lies one byte
  // further back than the longest comment allows. The last case cuts the central record at 40
  // bytes, inside its fixed 46, so that its offset field falls on the end record.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(21, 'x'), "missing end-of-central-directory record"},
      {good + std::string(65536, ' '), "missing end-of-central-directory record"},
      {unsupported, "unsupported compression method 12"},
      {bad_sig, "bad central-directory signature"},
      {bad_name, "non-UTF-8 entry name"},
      {bigger, "DEFLATE size disagrees with declared size"},
      {smaller, "DEFLATE decode failed"},
      {far_offset, "truncated field"},
      {huge_size, "truncated entry data"},
      {good.substr(0, cd + 40) + good.substr(good.size() - 22), "truncated field"},
  };
  for (const auto& [input, why] : cases) {
    auto r = zip::read(input);
    ASSERT_FALSE(r.ok()) << why;
    EXPECT_EQ(reason(r.error()), "container error: corrupt zip archive: " + why);
  }
}

TEST(Zip, TrailingCommentAndLateSignature) {
  std::string good = build({{"a", "1"}});
  // 65,535 is the largest length a 16-bit comment field can give, so the record must still be
  // found this far from the end.
  EXPECT_TRUE(zip::read(good + std::string(65535, 'c')).ok());
  // A later copy of the end-record signature wins: here it points nowhere
  // useful, so the read fails rather than finding the real record.
  std::string fake = std::string("PK\x05\x06", 4) + std::string(6, '\0') + std::string("\x01\x00", 2) +
                     std::string(4, '\0') + std::string("\xF0\xFF\x00\x00", 4) + std::string(2, '\0');
  EXPECT_FALSE(zip::read(good + fake).ok());
}

TEST(Zip, StoredSizeMismatchAndDuplicates) {
  std::string z = build({{"word/document.xml", "one"}, {"word/document.xml", "two"}}, false);
  std::size_t cd = z.find("PK\x01\x02");
  // Declares 9 expanded bytes for the first entry, which holds 3. For a stored entry the reader
  // goes by the length of the data itself, so "one" still comes back.
  z.replace(cd + 24, 4, std::string("\x09\x00\x00\x00", 4));
  auto all = zip::read(z);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].data, "one");
  auto map = zip::read_map(z);
  ASSERT_TRUE(map.ok());
  // read() keeps both entries of the same name in order, while the map holds one per name and the
  // later entry wins.
  EXPECT_EQ(map->at("word/document.xml"), "two");
}

// Python's zipfile must read what we write, with the fixed date and flags.
TEST(Zip, PythonReadsOurArchives) {
  std::string z = build({{"mimetype", "application/epub+zip"},
                         {"d\xC3\xA9j\xC3\xA0/x.xml", std::string(5000, 'x') + "<end/>"},
                         {"empty", ""}});
  std::ofstream(tmp("ours.zip"), std::ios::binary) << z;
  const char* script = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
infos = z.infolist()
assert [i.filename for i in infos] == ['mimetype', 'd\u00e9j\u00e0/x.xml', 'empty'], infos
assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in infos)
assert infos[0].compress_type == zipfile.ZIP_STORED
assert infos[1].compress_type == zipfile.ZIP_DEFLATED and infos[1].flag_bits & 0x800
assert z.read('d\u00e9j\u00e0/x.xml') == b'x' * 5000 + b'<end/>'
assert z.read('empty') == b''
)";
  // Nothing asks for mimetype to be stored; its few bytes do not shrink, so the writer stores it
  // by itself. testzip() also recomputes each checksum.
  EXPECT_EQ(python(script, tmp("ours.zip")), 0);
}

// And we read what zipfile writes: comments, data descriptors, duplicates.
TEST(Zip, WeReadPythonArchives) {
  const char* script = R"(import sys, zipfile, io
out = sys.argv[1]
with zipfile.ZipFile(out + '.plain.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.comment = b'archive comment'
    z.writestr('a.txt', 'alpha ' * 100)
    z.writestr(zipfile.ZipInfo('b.txt'), 'beta')
    import warnings; warnings.simplefilter('ignore')
    z.writestr('a.txt', 'second')
# A streamed archive: data descriptors after each entry.
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(out + '.stream.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        with z.open('s.txt', 'w') as f: f.write(b'streamed ' * 50)
with zipfile.ZipFile(out + '.bz2.zip', 'w', zipfile.ZIP_BZIP2) as z:
    z.writestr('c.txt', 'x')
)";
  // The scripts' archives are read next, so a failed run stops the test here. In the streamed one
  // the sizes follow the data instead of standing in the local header, so the reader needs them
  // from the central directory.
  ASSERT_EQ(python(script, tmp("py")), 0);
  auto plain = zip::read(slurp(tmp("py.plain.zip")));
  ASSERT_TRUE(plain.ok());
  // The repeated a.txt counts as an entry of its own, in the order written: a.txt, b.txt, a.txt.
  ASSERT_EQ(plain->size(), 3u);
  EXPECT_EQ((*plain)[0].name, "a.txt");
  EXPECT_EQ((*plain)[2].data, "second");
  auto stream = zip::read(slurp(tmp("py.stream.zip")));
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ((*stream)[0].data, [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "streamed ";
    return s;
  }());
  auto bz = zip::read(slurp(tmp("py.bz2.zip")));
  ASSERT_FALSE(bz.ok());
  EXPECT_EQ(reason(bz.error()), "container error: corrupt zip archive: unsupported compression method 12");
}

// Random mutations of a valid archive: every outcome is an archive or one of
// the corrupt-archive errors or the expansion bound, and nothing larger than
// the input can promise.
TEST(Zip, MutationFuzz) {
  std::string base = build({{"a.xml", std::string(2000, 'a') + "b"}, {"b", "tiny"}, {"c", std::string(100, 'z')}});
  std::mt19937 rng(42);
  for (int round = 0; round < 20000; ++round) {
    std::string s = base;
    for (int k = 1 + rng() % 4; k > 0; --k) {
      switch (rng() % 3) {
        case 0: s[rng() % s.size()] = static_cast<char>(rng()); break;
        // Cuts to at least one byte, so the string is never empty and the remainders by its size
        // in later steps stay defined.
        case 1: s.resize(rng() % s.size() + 1); break;
        default: s.insert(rng() % s.size(), 1, static_cast<char>(rng())); break;
      }
    }
    auto r = zip::read(s);
    if (r.ok()) {
      std::size_t total = 0;
      for (const auto& e : *r) total += e.data.size();
      // DEFLATE expands at most about 1032 to 1. The factor 3 stands for the three entries of the
      // base, which may all point at the same bytes after a mutation; 1024 is slack for very short
      // inputs.
      EXPECT_LE(total, s.size() * 1032 * 3 + 1024);
    } else {
      std::string why = reason(r.error());
      EXPECT_TRUE(why.rfind("container error: corrupt zip archive: ", 0) == 0 ||
                  why == "container error: zip archive expands beyond 268435456 bytes")
          << why;
    }
  }
}

TEST(Zip, DeclaredSizesAreBoundedBeforeInflating) {
  std::string z = build({{"big", std::string(100000, 'b')}});
  std::size_t cd = z.find("PK\x01\x02");
  // Within the bound but beyond the stream: the stream decides.
  std::string within = z;
  within.replace(cd + 24, 4, std::string("\x00\x00\x00\x01", 4));  // 16 MiB
  auto r = zip::read(within);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(reason(r.error()), "container error: corrupt zip archive: DEFLATE size disagrees with declared size");
  // Beyond the bound of a small archive: refused on the declared size.
  z.replace(cd + 24, 4, std::string("\xFF\xFF\xFF\xFF", 4));
  r = zip::read(z);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(reason(r.error()), "container error: zip archive expands beyond 268435456 bytes");
}

TEST(Zip, TotalOfManyEntriesIsBounded) {
  // Each entry alone is small; together they pass 256 MiB.
  std::vector<std::pair<std::string, std::string>> entries;
  std::string chunk(1 << 20, 'z');
  // 300 entries of 1 MiB make 314,572,800 bytes, past the limit of 268,435,456. The 200 kept below
  // make 209,715,200, which fits, so it is the sum that is refused and not an entry.
  for (int i = 0; i < 300; ++i) entries.emplace_back("e" + std::to_string(i), chunk);
  auto r = zip::read(build(entries));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(reason(r.error()), "container error: zip archive expands beyond 268435456 bytes");
  entries.resize(200);
  EXPECT_TRUE(zip::read(build(entries)).ok());
}
