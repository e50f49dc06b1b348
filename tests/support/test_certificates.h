#pragma once
// Certificates for HTTPS on loopback, made with the openssl tool into a folder of the test's
// own: an authority of the test's own, a server certificate it signed for 127.0.0.1 and
// localhost, and a self-signed one that nobody trusts.
//
//   kest::test::TestCertificates certificates;
//   server.Start(catalogue, "127.0.0.1", 0, certificates.Signed());
//   setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);   // the client trusts it

#include <string>

#include "tests/support/temp_dir.h"
#include "tools/update-server/update_server.h"

namespace kest::test {

class TestCertificates final {
 public:
  TestCertificates();  // throws (failing the test) when the openssl tool fails

  std::string Authority() const { return folder_ / "authority.pem"; }
  // A folder with the authority under its hash name, as SSL_CERT_DIR takes it.
  std::string AuthorityFolder() const { return folder_ / "trusted"; }
  update_server::TlsFiles Signed() const {
    return {folder_ / "server.pem", folder_ / "server.key"};
  }
  update_server::TlsFiles SelfSigned() const {
    return {folder_ / "self.pem", folder_ / "self.key"};
  }

 private:
  TempDir folder_{"kest-certificates"};
};

}  // namespace kest::test
