# MAX_LEN: an entry file: the campaign ceiling (the store reads entries up to 4 MiB). The save
# mirror's judgement of entries is vuz_platform's; libxml2 reads the XML entries a second time, and
# OpenSSL's SHA-1 recomputes the entries' digests.
skyvexer_fuzz(CloudEntryRead MAX_LEN 1048576 ITERATIONS 1000 LIBS vuz_platform PkgConfig::LIBXML2 OpenSSL::Crypto)
