skyvexer_fuzz(NetPrimitives LIBS net)
