# MAX_LEN: a property list file: the campaign ceiling. libxml2 reads the XML lists a second time.
skyvexer_fuzz(PropertyListRead MAX_LEN 1048576 LIBS host_core PkgConfig::LIBXML2)
