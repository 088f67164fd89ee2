# MAX_LEN: an entry file: the campaign ceiling (the store reads entries up to 4 MiB). libxml2 reads
# the XML entries a second time.
skyvexer_fuzz(CloudEntryRead MAX_LEN 1048576 ITERATIONS 1000 LIBS host_services PkgConfig::LIBXML2)
