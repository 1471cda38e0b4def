# Turns PEM files of one certificate each (ROOTS, a list) into a C++ source holding them, in
# that order, as one string.
set(body "")
foreach(file ${ROOTS})
  file(READ ${file} pem)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certs "${pem}")
  list(LENGTH certs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${file}: ${count} certificates, expected one")
  endif()
  string(APPEND body "R\"pem(${certs}\n)pem\"\n")
endforeach()
list(LENGTH ROOTS count)
file(WRITE ${OUTPUT} "// Generated at build time from the Mozilla root certificates: ${count} roots.\n"
  "namespace corvane_client::grpc {\nextern const char* const PUBLIC_ROOT_CERTS;\n"
  "const char* const PUBLIC_ROOT_CERTS =\n${body};\n}\n")
