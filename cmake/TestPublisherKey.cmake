# The tests' own publisher: an Ed25519 key pair made once per build folder
# with the openssl program (the repository holds no key), for the launcher the
# tests build to trust it.
#   dunmarr_test_publisher_key(PEM_VAR PUBLIC_VAR): the private key's file and
#   the public key as 64 lower-case hexadecimal digits.
function(dunmarr_test_publisher_key pem_var public_var)
  set(pem ${PROJECT_BINARY_DIR}/test-publisher.pem)
  set(der ${PROJECT_BINARY_DIR}/test-publisher.der)
  find_program(DUNMARR_OPENSSL openssl REQUIRED)
  if(NOT EXISTS ${pem})
    execute_process(COMMAND ${DUNMARR_OPENSSL} genpkey -algorithm ed25519 -out ${pem}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      message(FATAL_ERROR "openssl could not make the tests' Ed25519 key")
    endif()
  endif()
  execute_process(COMMAND ${DUNMARR_OPENSSL} pkey -in ${pem} -pubout -outform DER -out ${der}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "openssl could not read the tests' Ed25519 key ${pem}")
  endif()
  # The DER form ends with the 32 bytes of the key.
  file(READ ${der} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR start "${length} - 64")
  string(SUBSTRING "${hex}" ${start} 64 public)
  set(${pem_var} ${pem} PARENT_SCOPE)
  set(${public_var} ${public} PARENT_SCOPE)
endfunction()
