skyvexer_fuzz(ArchiveDecode LIBS host_core)
