# Turns a PEM bundle into a C++ source holding it as one string.
file(READ ${BUNDLE} pem)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certs "${pem}")
list(LENGTH certs count)
set(body "")
foreach(cert ${certs})
  string(APPEND body "R\"pem(${cert}\n)pem\"\n")
endforeach()
file(WRITE ${OUTPUT} "// Generated at build time from the Mozilla CA bundle: ${count} roots.\n"
  "namespace corvane_client::grpc {\nextern const char* const PUBLIC_ROOT_CERTS;\n"
  "const char* const PUBLIC_ROOT_CERTS =\n${body};\n}\n")
