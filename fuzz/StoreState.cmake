skyvexer_fuzz(StoreState LIBS host_services)
