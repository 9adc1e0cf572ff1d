// placeholder until the first store lands
