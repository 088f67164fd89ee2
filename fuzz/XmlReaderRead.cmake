# MAX_LEN: a service reply (HTTPMessenger::kMaxBodyBytes).
skyvexer_fuzz(XmlReaderRead MAX_LEN 1048576 LIBS net PkgConfig::LIBXML2)
