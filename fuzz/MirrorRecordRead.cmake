# MAX_LEN: the record is a store's file (read up to 4 MiB): the campaign ceiling. libxml2 reads the
# XML records a second time.
skyvexer_fuzz(MirrorRecordRead MAX_LEN 1048576 ITERATIONS 1000 LIBS host_core PkgConfig::LIBXML2)
