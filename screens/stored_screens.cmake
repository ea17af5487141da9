# The stored screens: art sources crunched into streams at build time.
