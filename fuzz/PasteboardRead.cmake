# MAX_LEN: a pasteboard's file is a store's (read up to 4 MiB): the campaign ceiling. libxml2 reads
# the XML files a second time.
skyvexer_fuzz(PasteboardRead MAX_LEN 1048576 ITERATIONS 1000 LIBS host_core PkgConfig::LIBXML2)
