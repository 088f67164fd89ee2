skyvexer_fuzz(XmlReaderRead LIBS net PkgConfig::LIBXML2)
