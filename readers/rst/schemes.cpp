// The schemes docutils links in running text, lower case, sorted by their
// bytes. Narrower than the shared table: words such as "session:" or
// "git:" stay text.
#include "readers/rst/schemes.hpp"

#include <algorithm>
#include <iterator>

namespace velorin::readers::rst {
namespace {

constexpr std::string_view kSchemes[] = {
    "about", "acap", "addbook", "afp", "afs", "aim", "callto", "castanet", "chttp", "cid", "crid",
    "data", "dav", "dict", "dns", "eid", "fax", "feed", "file", "finger", "freenet", "ftp", "go",
    "gopher", "gsm-sms", "h323", "h324", "hdl", "hnews", "http", "https", "hydra", "iioploc", "ilu",
    "im", "imap", "info", "ior", "ipp", "irc", "iris.beep", "iseek", "jar", "javascript", "jdbc",
    "ldap", "lifn", "livescript", "lrq", "mailbox", "mailserver", "mailto", "md5", "mid", "mocha",
    "modem", "mtqp", "mupdate", "news", "nfs", "nntp", "opaquelocktoken", "phone", "pop", "pop3",
    "pres", "printer", "prospero", "rdar", "res", "rtsp", "rvp", "rwhois", "rx", "sdp", "service",
    "shttp", "sip", "sips", "smb", "snews", "snmp", "soap.beep", "soap.beeps", "ssh", "t120", "tag",
    "tcp", "tel", "telephone", "telnet", "tftp", "tip", "tn3270", "tv", "urn", "uuid", "vemmi",
    "videotex", "view-source", "wais", "whodp", "whois++", "x-man-page", "xmlrpc.beep",
    "xmlrpc.beeps", "z39.50r", "z39.50s",
};

static_assert(std::size(kSchemes) == 108);

}  // namespace

bool is_standalone_scheme(std::string_view name) {
  return std::binary_search(std::begin(kSchemes), std::end(kSchemes), name);
}

}  // namespace velorin::readers::rst
