/*
 * Decides whether a text can stand as a URI and whether a link's label says the same as its
 * target. The first question splits at the first colon, looks the scheme up in a sorted
 * compile-time table and then checks the bytes of the whole text. The second compares the label
 * with the raw URL and, failing that, with its percent-decoded form. No state is kept between
 * calls, so the functions may be called in any order.
 */
#include "writers/common/uri.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"

namespace velorin::writers::common::uri {

namespace {

using namespace std::string_view_literals;

// Names are lower case and in byte order, where '-' and '.' sort before digits and letters:
// "chrome" comes before "chrome-extension", "iris.xpcs" before "isostore".
constexpr std::array kSchemes = {
    "aaa"sv, "aaas"sv, "about"sv, "acap"sv, "acct"sv, "acr"sv, "adiumxtra"sv, "admin"sv,
    "afp"sv, "afs"sv, "aim"sv, "app"sv, "appdata"sv, "apt"sv, "attachment"sv, "aw"sv,
    "barion"sv, "beshare"sv, "bitcoin"sv, "bitcoincash"sv, "blob"sv, "bolo"sv,
    "browserext"sv, "bzr"sv, "callto"sv, "cap"sv, "chrome"sv, "chrome-extension"sv, "cid"sv,
    "coap"sv, "coaps"sv, "com-eventbrite-attendee"sv, "content"sv, "crid"sv, "cvs"sv,
    "data"sv, "dav"sv, "dict"sv, "did"sv, "dis"sv, "dlna-playcontainer"sv,
    "dlna-playsingle"sv, "dns"sv, "dntp"sv, "doi"sv, "dtn"sv, "dvb"sv, "ed2k"sv,
    "ethereum"sv, "example"sv, "facetime"sv, "fax"sv, "feed"sv, "feedready"sv, "file"sv,
    "filesystem"sv, "finger"sv, "fish"sv, "ftp"sv, "geo"sv, "gg"sv, "git"sv,
    "gizmoproject"sv, "go"sv, "gopher"sv, "graph"sv, "gtalk"sv, "h323"sv, "ham"sv, "hcp"sv,
    "http"sv, "https"sv, "hxxp"sv, "hxxps"sv, "hydrazone"sv, "iax"sv, "icap"sv, "icon"sv,
    "im"sv, "imap"sv, "info"sv, "iotdisco"sv, "ipn"sv, "ipp"sv, "ipps"sv, "irc"sv, "irc6"sv,
    "ircs"sv, "iris"sv, "iris.beep"sv, "iris.lwz"sv, "iris.xpc"sv, "iris.xpcs"sv,
    "isostore"sv, "itms"sv, "jabber"sv, "jar"sv, "jms"sv, "keyparc"sv, "lastfm"sv, "ldap"sv,
    "ldaps"sv, "lvlt"sv, "magnet"sv, "mailserver"sv, "mailto"sv, "maps"sv, "market"sv,
    "matrix"sv, "message"sv, "mid"sv, "mms"sv, "modem"sv, "monero"sv, "mongodb"sv, "moz"sv,
    "ms-access"sv, "ms-browser-extension"sv, "ms-drive-to"sv, "ms-enrollment"sv,
    "ms-excel"sv, "ms-gamebarservices"sv, "ms-getoffice"sv, "ms-help"sv, "ms-infopath"sv,
    "ms-media-stream-id"sv, "ms-officeapp"sv, "ms-powerpoint"sv, "ms-project"sv,
    "ms-publisher"sv, "ms-search-repair"sv, "ms-secondary-screen-controller"sv,
    "ms-secondary-screen-setup"sv, "ms-settings"sv, "ms-settings-airplanemode"sv,
    "ms-settings-bluetooth"sv, "ms-settings-camera"sv, "ms-settings-cellular"sv,
    "ms-settings-cloudstorage"sv, "ms-settings-connectabledevices"sv,
    "ms-settings-displays-topology"sv, "ms-settings-emailandaccounts"sv,
    "ms-settings-language"sv, "ms-settings-location"sv, "ms-settings-lock"sv,
    "ms-settings-nfctransactions"sv, "ms-settings-notifications"sv, "ms-settings-power"sv,
    "ms-settings-privacy"sv, "ms-settings-proximity"sv, "ms-settings-screenrotation"sv,
    "ms-settings-wifi"sv, "ms-settings-workplace"sv, "ms-spd"sv, "ms-sttoverlay"sv,
    "ms-transit-to"sv, "ms-virtualtouchpad"sv, "ms-visio"sv, "ms-walk-to"sv,
    "ms-whiteboard"sv, "ms-whiteboard-cmd"sv, "ms-word"sv, "msnim"sv, "msrp"sv, "msrps"sv,
    "mtqp"sv, "mumble"sv, "mupdate"sv, "mvn"sv, "mvrp"sv, "news"sv, "nfs"sv, "ni"sv,
    "nih"sv, "nntp"sv, "notes"sv, "ocf"sv, "oid"sv, "onenote"sv, "onenote-cmd"sv,
    "opaquelocktoken"sv, "pack"sv, "palm"sv, "paparazzi"sv, "payto"sv, "pkcs11"sv,
    "platform"sv, "pop"sv, "pres"sv, "prospero"sv, "proxy"sv, "psyc"sv, "pwid"sv, "qb"sv,
    "query"sv, "redis"sv, "rediss"sv, "reload"sv, "res"sv, "resource"sv, "rmi"sv, "rsync"sv,
    "rtmfp"sv, "rtmp"sv, "rtsp"sv, "rtsps"sv, "rtspu"sv, "secondlife"sv, "service"sv,
    "session"sv, "sftp"sv, "sgn"sv, "shttp"sv, "sieve"sv, "sip"sv, "sips"sv, "skype"sv,
    "smb"sv, "sms"sv, "smtp"sv, "snews"sv, "snmp"sv, "soap.beep"sv, "soap.beeps"sv,
    "soldat"sv, "spotify"sv, "ssh"sv, "steam"sv, "stun"sv, "stuns"sv, "submit"sv, "svn"sv,
    "tag"sv, "teamspeak"sv, "tel"sv, "teliaeid"sv, "telnet"sv, "tftp"sv, "things"sv,
    "thismessage"sv, "tip"sv, "tn3270"sv, "tool"sv, "turn"sv, "turns"sv, "tv"sv, "udp"sv,
    "unreal"sv, "urn"sv, "ut2004"sv, "v-event"sv, "vemmi"sv, "ventrilo"sv, "view-source"sv,
    "vnc"sv, "wais"sv, "webcal"sv, "wpid"sv, "ws"sv, "wss"sv, "wtai"sv, "wyciwyg"sv,
    "xcon"sv, "xcon-userid"sv, "xfire"sv, "xmlrpc.beep"sv, "xmlrpc.beeps"sv, "xmpp"sv,
    "xri"sv, "ymsgr"sv, "z39.50"sv, "z39.50r"sv, "z39.50s"sv,
};
// Adding or removing a name means changing this count too.
static_assert(kSchemes.size() == 273);
// The binary search in is_known_scheme needs this order; a misplaced name could be missed.
static_assert(std::is_sorted(kSchemes.begin(), kSchemes.end()));

// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61), while '@' becomes
// 0x60, just below the range. Bytes from 0x80 up stay above 'z' and fail.
bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit; callers test for a negative result.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '%' is left out because it counts only with two hex digits after it, which the caller checks.
// Square brackets are not in the set either, so a bracketed IPv6 host fails.
bool is_uri_punct(unsigned char c) {
  return std::string_view("!#$&'()*+,-./:;=?_~@").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::size_t known_scheme_count() { return kSchemes.size(); }

bool is_uri_scheme(std::string_view text) {
  // The empty test comes first: it guards both text[0] and the substr(1) below.
  if (text.empty() || !is_ascii_alpha(text[0])) return false;
  for (unsigned char c : text.substr(1))
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
      return false;
  return true;
}

bool is_known_scheme(std::string_view scheme) {
  // Lowered in a copy and for ASCII letters only, so the locale plays no part: "HTTP" is found as
  // "http".
  std::string lower(scheme);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::binary_search(kSchemes.begin(), kSchemes.end(), std::string_view(lower));
}

namespace {

// The URL percent-decoded; nothing for a malformed escape or invalid UTF-8.
std::optional<std::string> percent_decoded(std::string_view url) {
  std::string decoded;
  // An escape shrinks three bytes to one, so the result never outgrows the URL.
  decoded.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      decoded.push_back(url[i]);
      continue;
    }
    // Both digits must exist before they are read: in "a%4" the '%' at 1 leaves 2 bytes, and the
    // URL is refused.
    if (url.size() - i < 3) return std::nullopt;
    int hi = hex_value(url[i + 1]);
    int lo = hex_value(url[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%C3" gives 12 * 16 + 3 = 195, the byte 0xC3.
    decoded.push_back(static_cast<char>(hi * 16 + lo));
    // The loop's own step passes the third byte. Decoded output is not scanned again, so "%2541"
    // becomes "%41", not "A".
    i += 2;
  }
  // Checked on the finished string, since one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!unicode::is_valid_utf8(decoded)) return std::nullopt;
  return decoded;
}

}  // namespace

bool label_matches_url(std::string_view label, std::string_view url) {
  // Comes before decoding so that a URL with a malformed escape, such as "100%", still matches
  // itself.
  if (label == url) return true;
  const auto decoded = percent_decoded(url);
  return decoded && *decoded == label;
}

bool label_matches_url(const ast::Inlines& label, std::string_view url) {
  if (ast::plain_text_is(label, url)) return true;
  // Without a '%' decoding could only give the same bytes, which have just failed to match.
  if (url.find('%') == std::string_view::npos) return false;
  const auto decoded = percent_decoded(url);
  return decoded && ast::plain_text_is(label, *decoded);
}

// An empty text passes, as there is no byte to refuse.
bool is_percent_escaped_uri(std::string_view text, bool allow_non_ascii) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_ascii_alpha(c) || is_ascii_digit(c) || is_uri_punct(c)) continue;
    if (c == '%') {
      // The length test must stay first, as it keeps the two digit reads inside the text.
      if (text.size() - i < 3 || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0)
        return false;
      i += 2;
      continue;
    }
    // Such bytes are let through one by one, without a check that they form valid UTF-8.
    if (c >= 0x80 && allow_non_ascii) continue;
    return false;
  }
  return true;
}

bool is_uri(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  // The scheme lookup turns away ordinary text with a colon, and the byte check turns away "news:
  // today" for its space. Nothing is required after the colon, so "http:" passes.
  return is_known_scheme(text.substr(0, colon)) && is_percent_escaped_uri(text, true);
}

}  // namespace velorin::writers::common::uri
