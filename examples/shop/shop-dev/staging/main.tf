module "network" {
  source = "../modules/network"
}

module "web" {
  source = "../modules/web"
}
