/*
 * Makes three certificates with the openssl tool in a fresh folder. An authority certificate is
 * made first, then a server request that the authority signs with extensions read from a file,
 * then an unrelated self-signed certificate. Each step needs the files of the one before it.
 * Finally the authority is copied into a folder and hashed there for directory-based trust lookup.
 * Every certificate is valid for two days, and any failing step throws.
 */
#include "tests/support/test_certificates.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/support/system_tools.h"

namespace kest::test {
namespace {

// P-256 keys: made in milliseconds, where RSA keys would take a while under the sanitizers.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
const char kLoopbackNames[] = "subjectAltName=IP:127.0.0.1,DNS:localhost";

// argv is taken by value so the tool path can be put in front; argv.at(1) is then the openssl
// subcommand named in the error.
void Run(std::vector<std::string> argv) {
  const std::string openssl = FindSystemTool("openssl");
  if (openssl.empty()) throw std::runtime_error("the openssl tool is missing (scripts/setup)");
  argv.insert(argv.begin(), openssl);
  if (!RunSystemTool(argv)) throw std::runtime_error("openssl " + argv.at(1) + " failed");
}

// Builds "req -newkey ec ... -nodes -keyout KEY" followed by the caller's arguments. -nodes leaves
// the key unencrypted, so no passphrase is asked for.
std::vector<std::string> Request(const std::string& key, std::vector<std::string> rest) {
  std::vector<std::string> argv = {"req"};
  argv.insert(argv.end(), kNewKey.begin(), kNewKey.end());
  argv.insert(argv.end(), {"-keyout", key});
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

}  // namespace

TestCertificates::TestCertificates() {
  const std::string dir = folder_.path();
  // With -x509, req writes a self-signed certificate instead of a request. CA:TRUE and keyCertSign
  // let clients accept it as the issuer of the server certificate.
  Run(Request(dir + "/authority.key",
              {"-x509", "-days", "2", "-subj", "/CN=KEST test authority", "-out",
               dir + "/authority.pem", "-addext", "basicConstraints=critical,CA:TRUE",
               "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  // Without -x509 this writes a signing request, which the x509 step below turns into a
  // certificate.
  Run(Request(dir + "/server.key", {"-subj", "/CN=127.0.0.1", "-out", dir + "/server.csr"}));
  WriteFile(dir + "/server.ext", std::string(kLoopbackNames) +
                                     "\nbasicConstraints=CA:FALSE\n"
                                     "extendedKeyUsage=serverAuth\n");
  // Signs the request with the authority's key; -CAcreateserial makes the serial file the signing
  // needs.
  Run({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/authority.pem", "-CAkey",
       dir + "/authority.key", "-CAcreateserial", "-days", "2", "-extfile",
       dir + "/server.ext", "-out", dir + "/server.pem"});
  Run(Request(dir + "/self.key", {"-x509", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  kLoopbackNames, "-out", dir + "/self.pem"}));
  std::filesystem::create_directory(AuthorityFolder());
  std::filesystem::copy_file(Authority(), AuthorityFolder() + "/authority.pem");
  // rehash adds a hash-named link for each certificate, the layout that SSL_CERT_DIR lookups need.
  Run({"rehash", AuthorityFolder()});
}

}  // namespace kest::test
