# tervio_sign(<target>): signs a program or plug-in after it is linked: <file>.p7s beside it, made by
# scripts/sign-file for the file's own name and the project's version (its build part counts the commits).
# The programs accept a program file only when it is signed with the certificate that signed the running
# client, so everything the build puts into bin/ that can run is signed with one key.
#
# That key is a development key: a private key and a self-signed certificate made with the openssl command
# on the first build, in <build>/signing/ (never in the source tree or in git). A real installation ships
# the publisher's own signature instead. Deleting the folder makes a new key and signs everything anew.
find_program(TERVIO_OPENSSL openssl REQUIRED)

set(TERVIO_SIGNING_KEY ${CMAKE_BINARY_DIR}/signing/dev-key.pem)
set(TERVIO_SIGNING_CERT ${CMAKE_BINARY_DIR}/signing/dev-cert.pem)

add_custom_command(
  OUTPUT ${TERVIO_SIGNING_KEY} ${TERVIO_SIGNING_CERT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/signing
  # The private key is made readable by its owner only.
  COMMAND sh -c "umask 077 && exec \"$0\" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 -subj \"/CN=Tervio development build\" -keyout \"$1\" -out \"$2\""
          ${TERVIO_OPENSSL} ${TERVIO_SIGNING_KEY} ${TERVIO_SIGNING_CERT}
  COMMENT "Making the development signing key in ${CMAKE_BINARY_DIR}/signing"
  VERBATIM)
add_custom_target(tervio_signing_key DEPENDS ${TERVIO_SIGNING_KEY} ${TERVIO_SIGNING_CERT})

function(tervio_sign target)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.signed
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign-file ${TERVIO_SIGNING_KEY} ${TERVIO_SIGNING_CERT}
            $<TARGET_FILE:${target}> ${PROJECT_VERSION}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/${target}.signed
    DEPENDS ${target} tervio_signing_key ${TERVIO_SIGNING_CERT} ${PROJECT_SOURCE_DIR}/scripts/sign-file
    COMMENT "Signing ${target}"
    VERBATIM)
  add_custom_target(${target}_signature ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${target}.signed)
endfunction()

# tervio_sign_file(<file>): signs a file that the build writes and the programs judge like a program (the
# shipped settings, which name what the programs start): <file>.p7s beside it, for its own name and the
# project's version, so that an update never replaces it with an older release's.
function(tervio_sign_file file)
  get_filename_component(name ${file} NAME)
  add_custom_command(
    OUTPUT ${file}.p7s
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign-file ${TERVIO_SIGNING_KEY} ${TERVIO_SIGNING_CERT} ${file}
            ${PROJECT_VERSION}
    DEPENDS ${file} tervio_signing_key ${TERVIO_SIGNING_CERT} ${PROJECT_SOURCE_DIR}/scripts/sign-file
    COMMENT "Signing ${name}"
    VERBATIM)
  add_custom_target(${name}_signature ALL DEPENDS ${file}.p7s)
endfunction()
