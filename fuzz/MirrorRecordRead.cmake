# MAX_LEN: the record is a store's file (read up to 4 MiB): the campaign ceiling. The target runs the
# save mirror itself (vuz_platform); libxml2 reads the XML records a second time, and OpenSSL's
# SHA-1 names the copies the record should.
skyvexer_fuzz(MirrorRecordRead MAX_LEN 1048576 ITERATIONS 1000 LIBS vuz_platform PkgConfig::LIBXML2 OpenSSL::Crypto)
