# Writes OUT, an assembly line naming the SHA-256 of the files in INPUTS (a |-list), for
# embedded_blobs.S to include. A compiler cache keys the assembly file by its preprocessed text,
# which names the embedded files but not their bytes: without the digest in that text, a build
# of another checkout whose en.xml differed was handed back as this one's object.
string(REPLACE "|" ";" inputs "${INPUTS}")
set(digest "")
foreach(input IN LISTS inputs)
  file(SHA256 "${input}" sum)
  string(APPEND digest "_${sum}")
endforeach()
string(SHA256 digest "${digest}")
file(WRITE "${OUT}.new" ".set .Lkest_embedded_digest_${digest}, 0\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
