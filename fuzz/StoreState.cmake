# MAX_LEN: the store state file: the campaign ceiling. libxml2 reads the XML states a second time.
skyvexer_fuzz(StoreState MAX_LEN 1048576 LIBS host_services PkgConfig::LIBXML2)
