# MAX_LEN: a service reply (HTTPMessenger::kMaxBodyBytes).
skyvexer_fuzz(ServiceReplyParse MAX_LEN 1048576 LIBS net_service)
