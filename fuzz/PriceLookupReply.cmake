skyvexer_fuzz(PriceLookupReply LIBS modules)
