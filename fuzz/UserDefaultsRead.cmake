# MAX_LEN: a property list file: the campaign ceiling. Every input that reads is saved (a
# synchronised write), so the replay runs fewer inputs than most. libxml2 reads the XML lists a
# second time.
skyvexer_fuzz(UserDefaultsRead MAX_LEN 1048576 ITERATIONS 1000 LIBS host_core PkgConfig::LIBXML2)
