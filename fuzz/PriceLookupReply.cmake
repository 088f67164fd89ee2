# MAX_LEN: the store lookup reply (AppInfoManager::kMaxReplyBytes).
skyvexer_fuzz(PriceLookupReply MAX_LEN 65536 LIBS modules)
